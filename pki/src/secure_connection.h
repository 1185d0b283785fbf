// One end of a secure connection: the authenticated key agreement in five steps (client 1,
// server 2, client 3, server 4, client 5) and then per-message authenticated encryption with
// sequence numbers. Wire forms in docs/zpki1.md.
//
// Thread-safety: every call locks the connection, so calls from several threads are
// serialised; different connections are independent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "profile.h"

namespace zpki {

class SecureConnection {
 public:
  SecureConnection(std::shared_ptr<const Profile> profile, bool server_side);
  ~SecureConnection();
  SecureConnection(const SecureConnection&) = delete;
  SecureConnection& operator=(const SecureConnection&) = delete;

  // expected_server: the certificate the server must present, or nullptr for any server
  // certificate the profile trusts.
  Bytes ClientStep1(X509* expected_server);
  Bytes ServerStep2(std::span<const uint8_t> step1);
  Bytes ClientStep3(std::span<const uint8_t> step2);
  Bytes ServerStep4(std::span<const uint8_t> step3);
  void ClientStep5(std::span<const uint8_t> step4);

  Bytes Encrypt(std::span<const uint8_t> plain);
  Bytes Decrypt(std::span<const uint8_t> sealed);

  bool Established();
  // The peer's certificate once it has been verified, else nullptr.
  X509Ptr PeerCertificate();

 private:
  enum class State { kStart, kStep1Sent, kStep2Sent, kStep3Sent, kEstablished, kFailed };
  struct Keys {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 12> iv{};
  };

  void Expect(State state, bool server_step);
  void DeriveHandshakeKeys();
  void DeriveTrafficKeys();

  std::mutex mutex_;
  std::shared_ptr<const Profile> profile_;
  bool server_side_;
  State state_ = State::kStart;
  X509Ptr expected_server_;
  X509Ptr peer_;
  PkeyPtr ephemeral_;
  std::array<uint8_t, 32> client_random_{};
  std::array<uint8_t, 32> server_random_{};
  Bytes shared_secret_;
  Bytes transcript_;  // the step frames so far
  std::array<uint8_t, 32> th2_{};
  std::array<uint8_t, 32> client_finished_{};
  std::array<uint8_t, 32> server_finished_{};
  Keys send_;
  Keys receive_;
  uint64_t send_sequence_ = 0;
  uint64_t receive_sequence_ = 0;
};

}  // namespace zpki
