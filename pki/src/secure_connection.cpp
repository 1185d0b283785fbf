/*
 * Runs one side of a four-message handshake plus a final client check, then seals and opens
 * messages with AES-256-GCM. The client sends a random and an X25519 public key (step 1). The
 * server answers with its own key, its certificate and a signature over both frames (step 2). The
 * client verifies that, signs with its own certificate and adds an HMAC (step 3); the server
 * checks this and returns an HMAC over the whole transcript (step 4), which the client checks
 * (step 5). Both sides keep identical transcript_ bytes, hash them to th2_ and th3, and derive
 * finished keys and traffic keys from the shared secret with HKDF.
 */
#include "secure_connection.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <string_view>

#include "byte_reader.h"
#include "failure.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Every frame starts with these three bytes; FrameOf refuses data without them.
constexpr uint8_t kMagic[3] = {'Z', 'K', '1'};
constexpr uint8_t kVersion = 1;
constexpr std::size_t kRandomSize = 32;
constexpr std::size_t kPublicSize = 32;  // X25519
constexpr std::size_t kMacSize = 32;
constexpr std::size_t kTagSize = 16;
// Caps both a step's payload and a certificate inside it at 65536 bytes, so a larger length field
// fails as a format error before any bytes are taken.
constexpr std::size_t kMaxStepPayload = 64 * 1024;
// Peer certificates in steps 3 and 4 are checked for time, chain and revocation together.
constexpr uint32_t kAllChecks = VCERT_CHECK_TIME | VCERT_CHECK_CHAIN | VCERT_CHECK_REVOCATION;

using Digest = std::array<uint8_t, 32>;

std::span<const uint8_t> Text(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Feeds the parts one after another, so the result equals SHA-256 of their concatenation; any
// OpenSSL failure throws VCERT_E_INTERNAL.
Digest Sha256(std::initializer_list<std::span<const uint8_t>> parts) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) FailOpenSsl(VCERT_E_INTERNAL, "SHA-256");
  for (const auto& part : parts)
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) FailOpenSsl(VCERT_E_INTERNAL, "SHA-256");
  Digest out;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr) != 1) FailOpenSsl(VCERT_E_INTERNAL, "SHA-256");
  return out;
}

// Copies all parts into one buffer and MACs it with HMAC-SHA256, which fills all 32 bytes of out.
Digest Hmac(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts) {
  Bytes message;
  for (const auto& part : parts) message.insert(message.end(), part.begin(), part.end());
  Digest out;
  unsigned size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &size) ==
      nullptr)
    FailOpenSsl(VCERT_E_INTERNAL, "HMAC");
  return out;
}

// HKDF-SHA256 (extract and expand) into out.
void Hkdf(std::span<const uint8_t> secret, std::span<const uint8_t> salt, std::span<const uint8_t> info,
          std::span<uint8_t> out) {
  // A failed fetch leaves ctx null and reports the same error as a failed context.
  std::unique_ptr<EVP_KDF, OsslDeleter<EVP_KDF_free>> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, OsslDeleter<EVP_KDF_CTX_free>> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) FailOpenSsl(VCERT_E_INTERNAL, "HKDF");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  // The output length is out.size(): 32 for a finished key or a traffic key, 12 for an IV.
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) FailOpenSsl(VCERT_E_INTERNAL, "HKDF");
}

// HKDF info is the label's bytes followed by the context; "zpki1 c2s key" (13 bytes) plus a
// 32-byte th3 gives 45 bytes.
Bytes Label(std::string_view label, std::span<const uint8_t> context) {
  Bytes info(label.begin(), label.end());
  info.insert(info.end(), context.begin(), context.end());
  return info;
}

// Signature with a certificate's key: SHA-256 with ECDSA or RSA-PSS, or the key's own scheme
// (Ed25519, Ed448).
Bytes SignWith(EVP_PKEY* key, std::span<const uint8_t> data) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // Ed25519 and Ed448 sign the message itself and take no digest; any other key hashes with
  // SHA-256.
  const bool own_scheme = EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448");
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, own_scheme ? nullptr : EVP_sha256(), nullptr, key) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "signature");
  // pctx belongs to ctx and is freed with it; RSA keys are switched to PSS padding.
  if (EVP_PKEY_is_a(key, "RSA")) EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
  std::size_t size = 0;
  // The first call only reports the maximum size; the second signs, and the resize trims
  // signatures shorter than that maximum, as DER-encoded ECDSA ones can be.
  if (EVP_DigestSign(ctx.get(), nullptr, &size, data.data(), data.size()) != 1) FailOpenSsl(VCERT_E_INTERNAL, "signature");
  Bytes signature(size);
  if (EVP_DigestSign(ctx.get(), signature.data(), &size, data.data(), data.size()) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "signature");
  signature.resize(size);
  return signature;
}

bool VerifyWith(EVP_PKEY* key, std::span<const uint8_t> data, std::span<const uint8_t> signature) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  const bool own_scheme = EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448");
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, own_scheme ? nullptr : EVP_sha256(), nullptr, key) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "signature check");
  if (EVP_PKEY_is_a(key, "RSA")) EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
  // Any result other than 1, including an error on a malformed signature, counts as a failed
  // check.
  const bool good = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
  // Leaves no entries from a failed check on this thread's OpenSSL error queue.
  ERR_clear_error();
  return good;
}

PkeyPtr NewEphemeral() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  if (!key) FailOpenSsl(VCERT_E_INTERNAL, "ephemeral key");
  return key;
}

std::array<uint8_t, kPublicSize> PublicOf(EVP_PKEY* key) {
  std::array<uint8_t, kPublicSize> out{};
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key, out.data(), &size) != 1 || size != out.size())
    FailOpenSsl(VCERT_E_INTERNAL, "ephemeral key");
  return out;
}

// Builds the peer's key from its raw bytes and derives the X25519 secret with the own private key.
Bytes Agree(EVP_PKEY* own, std::span<const uint8_t> peer_public) {
  PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  // Bytes that don't form an X25519 public key are a format fault of the peer's step.
  if (!peer) FailOpenSsl(VCERT_E_HANDSHAKE_FORMAT, "peer's ephemeral key");
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own, nullptr));
  std::size_t size = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &size) != 1)
    FailOpenSsl(VCERT_E_PEER_AUTH, "key agreement");
  Bytes secret(size);
  // An all-zero result (a small-order peer key) fails here too.
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) != 1) FailOpenSsl(VCERT_E_PEER_AUTH, "key agreement");
  secret.resize(size);
  return secret;
}

// Frame: "ZK1", step number, 32-bit payload length, payload.
Bytes Frame(uint8_t step, const Bytes& payload) {
  // Layout: 3 magic bytes, 1 step byte, 4-byte length, payload; step 1's 65-byte payload makes a
  // 73-byte frame.
  ByteWriter out;
  out.Put(kMagic);
  out.U8(step);
  out.U32(static_cast<uint32_t>(payload.size()));
  out.Put(payload);
  return std::move(out.Bytes());
}

// The frame of a step at the start of data; bytes after it belong to the carrying protocol
// (the server's time stamp after step 2) and are neither read nor authenticated.
std::span<const uint8_t> FrameOf(std::span<const uint8_t> data, uint8_t step, std::span<const uint8_t>* payload) {
  ByteReader reader(data, VCERT_E_HANDSHAKE_FORMAT);
  const auto magic = reader.Take(3);
  if (std::memcmp(magic.data(), kMagic, 3) != 0 || reader.U8() != step)
    Fail(VCERT_E_HANDSHAKE_FORMAT, "not the data of step " + std::to_string(step));
  const uint32_t size = reader.U32();
  if (size > kMaxStepPayload) Fail(VCERT_E_HANDSHAKE_FORMAT, "step data too long");
  *payload = reader.Take(size);
  // Returns only the frame's own bytes, which go into the transcript, so both sides hash identical
  // bytes even when the carrier appends more.
  return data.first(reader.Position());
}

void Append(Bytes& to, std::span<const uint8_t> bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// A certificate inside a step is a 4-byte length followed by DER; decoding errors are rethrown as
// format faults with their detail kept.
X509Ptr ReadCertificate(ByteReader& reader) {
  const uint32_t size = reader.U32();
  if (size > kMaxStepPayload) Fail(VCERT_E_HANDSHAKE_FORMAT, "certificate too long");
  try {
    return CertificateFromDer(reader.Take(size));
  } catch (const Failure& failure) {
    Fail(VCERT_E_HANDSHAKE_FORMAT, failure.Detail());
  }
}

// XORs the sequence number, big-endian, into the last 8 of the 12 IV bytes; sequence 1 flips only
// the lowest bit of byte 11, so each number gives a different nonce under one key.
void Nonce(const std::array<uint8_t, 12>& iv, uint64_t sequence, uint8_t* out) {
  std::memcpy(out, iv.data(), iv.size());
  for (int i = 0; i < 8; ++i) out[4 + i] ^= static_cast<uint8_t>(sequence >> (56 - 8 * i));
}

// The AAD is "ZK1M", the direction and the 8-byte sequence, so a message sealed for one direction
// or number fails to open as another.
Bytes Aad(uint8_t direction, uint64_t sequence) {
  ByteWriter aad;
  aad.Put(Text("ZK1M"));
  aad.U8(direction);
  aad.U64(sequence);
  return std::move(aad.Bytes());
}

// Encrypt puts its own side's direction into the AAD, Decrypt the peer's.
constexpr uint8_t kClientToServer = 1;
constexpr uint8_t kServerToClient = 2;

}  // namespace

SecureConnection::SecureConnection(std::shared_ptr<const Profile> profile, bool server_side)
    : profile_(std::move(profile)), server_side_(server_side) {}

// Wipes the shared secret, both key sets and both finished keys before their memory is released.
SecureConnection::~SecureConnection() {
  OPENSSL_cleanse(shared_secret_.data(), shared_secret_.size());
  OPENSSL_cleanse(&send_, sizeof send_);
  OPENSSL_cleanse(&receive_, sizeof receive_);
  OPENSSL_cleanse(client_finished_.data(), client_finished_.size());
  OPENSSL_cleanse(server_finished_.data(), server_finished_.size());
}

// The side is checked before the state, so a call from the wrong side reports VCERT_E_WRONG_SIDE
// in any state.
void SecureConnection::Expect(State state, bool server_step) {
  if (server_step != server_side_) Fail(VCERT_E_WRONG_SIDE);
  if (state_ != state) Fail(VCERT_E_HANDSHAKE_STATE);
}

// Salted with th2_, the hash of frames 1 and 2; the client key MACs step 3, the server key MACs
// step 4.
void SecureConnection::DeriveHandshakeKeys() {
  Hkdf(shared_secret_, th2_, Text("zpki1 client finished"), client_finished_);
  Hkdf(shared_secret_, th2_, Text("zpki1 server finished"), server_finished_);
}

// th3 also covers frame 3, so the traffic keys depend on the client's authentication; both sides
// derive all four values and differ only in which set they send with.
void SecureConnection::DeriveTrafficKeys() {
  const Digest th3 = Sha256({transcript_});
  Keys client_keys;
  Keys server_keys;
  Hkdf(shared_secret_, th2_, Label("zpki1 c2s key", th3), client_keys.key);
  Hkdf(shared_secret_, th2_, Label("zpki1 c2s iv", th3), client_keys.iv);
  Hkdf(shared_secret_, th2_, Label("zpki1 s2c key", th3), server_keys.key);
  Hkdf(shared_secret_, th2_, Label("zpki1 s2c iv", th3), server_keys.iv);
  send_ = server_side_ ? server_keys : client_keys;
  receive_ = server_side_ ? client_keys : server_keys;
  OPENSSL_cleanse(&client_keys, sizeof client_keys);
  OPENSSL_cleanse(&server_keys, sizeof server_keys);
}

Bytes SecureConnection::ClientStep1(X509* expected_server) {
  std::lock_guard lock(mutex_);
  Expect(State::kStart, false);
  // Marked failed before any work, so an exception anywhere below leaves the connection failed,
  // and every later step refuses with VCERT_E_HANDSHAKE_STATE.
  state_ = State::kFailed;
  // Keeps its own reference to the expected certificate for the comparison in step 3.
  if (expected_server != nullptr) expected_server_ = ShareCertificate(expected_server);
  if (RAND_bytes(client_random_.data(), static_cast<int>(client_random_.size())) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "random");
  ephemeral_ = NewEphemeral();
  ByteWriter payload;
  payload.U8(kVersion);
  payload.Put(client_random_);
  payload.Put(PublicOf(ephemeral_.get()));
  Bytes frame = Frame(1, payload.Bytes());
  transcript_ = frame;
  state_ = State::kStep1Sent;
  return frame;
}

Bytes SecureConnection::ServerStep2(std::span<const uint8_t> step1) {
  std::lock_guard lock(mutex_);
  Expect(State::kStart, true);
  state_ = State::kFailed;
  std::span<const uint8_t> payload;
  const auto frame1 = FrameOf(step1, 1, &payload);
  ByteReader reader(payload, VCERT_E_HANDSHAKE_FORMAT);
  if (reader.U8() != kVersion) Fail(VCERT_E_HANDSHAKE_FORMAT, "unknown version");
  const auto client_random = reader.Take(kRandomSize);
  const auto client_public = reader.Take(kPublicSize);
  // Step 1's payload is exactly 65 bytes: version, 32 random bytes, 32 public-key bytes.
  if (reader.Remaining() != 0) Fail(VCERT_E_HANDSHAKE_FORMAT, "step 1 too long");
  std::memcpy(client_random_.data(), client_random.data(), kRandomSize);

  // The signer picked for the current time must carry the server purpose.
  const Identity& self = profile_->Signer(Now());
  if (!AllowsPurpose(self.cert.get(), Purpose::kServer)) Fail(VCERT_E_KEY_USAGE, "own certificate is not a server's");
  if (RAND_bytes(server_random_.data(), static_cast<int>(server_random_.size())) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "random");
  ephemeral_ = NewEphemeral();
  shared_secret_ = Agree(ephemeral_.get(), client_public);

  // Server random, ephemeral public key and length-prefixed DER: exactly the bytes the client
  // later takes as payload.first(signed_size).
  ByteWriter signed_part;
  signed_part.Put(server_random_);
  signed_part.Put(PublicOf(ephemeral_.get()));
  const Bytes der = CertificateDer(self.cert.get());
  signed_part.U32(static_cast<uint32_t>(der.size()));
  signed_part.Put(der);
  // The signature also covers step 1's frame, binding this answer to the client's random and key.
  const Digest to_sign = Sha256({Text("zpki1 server signature"), frame1, signed_part.Bytes()});
  const Bytes signature = SignWith(self.key.get(), to_sign);

  ByteWriter out;
  out.Put(signed_part.Bytes());
  // A 16-bit length prefix, read back with U16 in ClientStep3.
  out.U16(static_cast<uint16_t>(signature.size()));
  out.Put(signature);
  Bytes frame2 = Frame(2, out.Bytes());
  // The server's transcript is built from the received frame bytes, so it matches the client's
  // byte for byte.
  transcript_.assign(frame1.begin(), frame1.end());
  Append(transcript_, frame2);
  th2_ = Sha256({transcript_});
  DeriveHandshakeKeys();
  state_ = State::kStep2Sent;
  return frame2;
}

Bytes SecureConnection::ClientStep3(std::span<const uint8_t> step2) {
  std::lock_guard lock(mutex_);
  Expect(State::kStep1Sent, false);
  state_ = State::kFailed;
  std::span<const uint8_t> payload;
  const auto frame2 = FrameOf(step2, 2, &payload);
  ByteReader reader(payload, VCERT_E_HANDSHAKE_FORMAT);
  const auto server_random = reader.Take(kRandomSize);
  const auto server_public = reader.Take(kPublicSize);
  X509Ptr server = ReadCertificate(reader);
  // The position after the certificate is the end of the bytes the server signed.
  const std::size_t signed_size = reader.Position();
  const auto signature = reader.Take(reader.U16());
  if (reader.Remaining() != 0) Fail(VCERT_E_HANDSHAKE_FORMAT, "step 2 too long");
  std::memcpy(server_random_.data(), server_random.data(), kRandomSize);

  // With an expected certificate set, any other one is refused before the chain checks.
  if (expected_server_ && X509_cmp(expected_server_.get(), server.get()) != 0)
    Fail(VCERT_E_PEER_CERT, "the server presented another certificate than the expected one");
  const int64_t now = Now();
  // The result is unused, so a failed check surfaces only as an exception and nothing below runs
  // for that certificate.
  profile_->Check(server.get(), kAllChecks, Purpose::kServer, now);
  // transcript_ still holds only frame 1 here, so this rebuilds the digest the server signed.
  const Digest to_verify = Sha256({Text("zpki1 server signature"), transcript_, payload.first(signed_size)});
  if (!VerifyWith(X509_get0_pubkey(server.get()), to_verify, signature))
    Fail(VCERT_E_PEER_AUTH, "the server's signature is wrong");

  // The ephemeral private key is dropped once the secret is derived.
  shared_secret_ = Agree(ephemeral_.get(), server_public);
  ephemeral_.reset();
  Append(transcript_, frame2);
  th2_ = Sha256({transcript_});
  DeriveHandshakeKeys();
  peer_ = std::move(server);

  const Identity& self = profile_->Signer(now);
  if (!AllowsPurpose(self.cert.get(), Purpose::kClient)) Fail(VCERT_E_KEY_USAGE, "own certificate is not a client's");
  const Bytes der = CertificateDer(self.cert.get());
  const Digest cert_digest = Sha256({der});
  // Signs the label, th2_ and the hash of the own certificate, so the signature is bound to this
  // handshake.
  const Bytes signature3 = SignWith(self.key.get(), Sha256({Text("zpki1 client signature"), th2_, cert_digest}));
  ByteWriter out;
  out.U32(static_cast<uint32_t>(der.size()));
  out.Put(der);
  out.U16(static_cast<uint16_t>(signature3.size()));
  out.Put(signature3);
  // The MAC under the client finished key covers the hash of all payload bytes before it:
  // certificate, signature and their lengths.
  const Digest mac = Hmac(client_finished_, {Text("zpki1 client mac"), th2_, Sha256({out.Bytes()})});
  out.Put(mac);
  Bytes frame3 = Frame(3, out.Bytes());
  // Frame 3 enters the transcript before the traffic keys are derived, so th3 includes it.
  Append(transcript_, frame3);
  DeriveTrafficKeys();
  state_ = State::kStep3Sent;
  return frame3;
}

Bytes SecureConnection::ServerStep4(std::span<const uint8_t> step3) {
  std::lock_guard lock(mutex_);
  Expect(State::kStep2Sent, true);
  state_ = State::kFailed;
  std::span<const uint8_t> payload;
  const auto frame3 = FrameOf(step3, 3, &payload);
  ByteReader reader(payload, VCERT_E_HANDSHAKE_FORMAT);
  X509Ptr client = ReadCertificate(reader);
  const auto signature = reader.Take(reader.U16());
  // The MACed prefix ends here; the MAC must be the payload's last 32 bytes.
  const std::size_t mac_part = reader.Position();
  const auto mac = reader.Take(kMacSize);
  if (reader.Remaining() != 0) Fail(VCERT_E_HANDSHAKE_FORMAT, "step 3 too long");

  // The MAC is checked first, so a step 3 not made with this handshake's th2_ is refused before
  // any certificate or signature check.
  const Digest expected_mac = Hmac(client_finished_, {Text("zpki1 client mac"), th2_, Sha256({payload.first(mac_part)})});
  if (CRYPTO_memcmp(expected_mac.data(), mac.data(), kMacSize) != 0)
    Fail(VCERT_E_PEER_AUTH, "the client's confirmation is wrong");
  profile_->Check(client.get(), kAllChecks, Purpose::kClient, Now());
  const Digest cert_digest = Sha256({CertificateDer(client.get())});
  // The client signed the hash of its certificate's DER; the server recomputes that hash from the
  // parsed certificate.
  if (!VerifyWith(X509_get0_pubkey(client.get()), Sha256({Text("zpki1 client signature"), th2_, cert_digest}), signature))
    Fail(VCERT_E_PEER_AUTH, "the client's signature is wrong");

  Append(transcript_, frame3);
  const Digest th3 = Sha256({transcript_});
  ByteWriter out;
  // Step 4 holds only an HMAC over th3, showing the server reached the same transcript and keys.
  out.Put(Hmac(server_finished_, {Text("zpki1 server mac"), th3}));
  DeriveTrafficKeys();
  ephemeral_.reset();
  peer_ = std::move(client);
  // The server counts as established here, before the client has checked step 4.
  state_ = State::kEstablished;
  return Frame(4, out.Bytes());
}

void SecureConnection::ClientStep5(std::span<const uint8_t> step4) {
  std::lock_guard lock(mutex_);
  Expect(State::kStep3Sent, false);
  state_ = State::kFailed;
  std::span<const uint8_t> payload;
  FrameOf(step4, 4, &payload);
  ByteReader reader(payload, VCERT_E_HANDSHAKE_FORMAT);
  const auto mac = reader.Take(kMacSize);
  if (reader.Remaining() != 0) Fail(VCERT_E_HANDSHAKE_FORMAT, "step 4 too long");
  // transcript_ already ends with frame 3 from step 3, so this is the th3 the server MACed.
  const Digest expected = Hmac(server_finished_, {Text("zpki1 server mac"), Sha256({transcript_})});
  if (CRYPTO_memcmp(expected.data(), mac.data(), kMacSize) != 0)
    Fail(VCERT_E_PEER_AUTH, "the server's confirmation is wrong");
  state_ = State::kEstablished;
}

Bytes SecureConnection::Encrypt(std::span<const uint8_t> plain) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kEstablished) Fail(VCERT_E_NOT_ESTABLISHED);
  // Refusing the last value keeps the counter from wrapping back to 0.
  if (send_sequence_ == UINT64_MAX) Fail(VCERT_E_SEQUENCE_EXHAUSTED);
  // Keeps 8 + plain + 16 within a signed 32-bit int, as the int casts below need.
  if (plain.size() > 0x7FFFFFFFu - 8 - kTagSize) Fail(VCERT_E_INVALID_ARG, "message too long");
  const uint64_t sequence = send_sequence_;
  uint8_t nonce[12];
  Nonce(send_.iv, sequence, nonce);
  const Bytes aad = Aad(server_side_ ? kServerToClient : kClientToServer, sequence);

  // Output: 8-byte big-endian sequence, ciphertext as long as plain, 16-byte tag; 10 plain bytes
  // give 34.
  Bytes out(8 + plain.size() + kTagSize);
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(sequence >> (56 - 8 * i));
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int size = 0;
  // GCM writes no bytes in Final here, so the tag lands right after the ciphertext.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, send_.key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &size, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + 8, &size, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + 8 + size, &size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.data() + 8 + plain.size()) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "message encryption");
  // The number advances only after a successful seal, so a failed call costs none.
  ++send_sequence_;
  return out;
}

Bytes SecureConnection::Decrypt(std::span<const uint8_t> sealed) {
  std::lock_guard lock(mutex_);
  if (state_ != State::kEstablished) Fail(VCERT_E_NOT_ESTABLISHED);
  // Fewer than 24 bytes cannot hold a sequence number and a tag.
  if (sealed.size() < 8 + kTagSize) Fail(VCERT_E_MESSAGE_AUTH, "message too short");
  uint64_t sequence = 0;
  for (int i = 0; i < 8; ++i) sequence = sequence << 8 | sealed[static_cast<std::size_t>(i)];
  // The stream keeps order, so exactly the next number is accepted: an older one is a
  // replay, a newer one means a message was dropped on the way.
  if (sequence != receive_sequence_)
    Fail(VCERT_E_REPLAY, "sequence " + std::to_string(sequence) + ", expected " + std::to_string(receive_sequence_));
  uint8_t nonce[12];
  Nonce(receive_.iv, sequence, nonce);
  const Bytes aad = Aad(server_side_ ? kClientToServer : kServerToClient, sequence);
  // 34 sealed bytes give 10 plaintext bytes.
  const std::size_t size = sealed.size() - 8 - kTagSize;
  Bytes out(size);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  Bytes tag(sealed.end() - kTagSize, sealed.end());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, receive_.key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &written, sealed.data() + 8, static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    FailOpenSsl(VCERT_E_INTERNAL, "message decryption");
  // Final checks the tag; on failure the unauthenticated plaintext is wiped and the sequence
  // stays, so the same number is still expected.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &written) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    Fail(VCERT_E_MESSAGE_AUTH);
  }
  ++receive_sequence_;
  return out;
}

bool SecureConnection::Established() {
  std::lock_guard lock(mutex_);
  return state_ == State::kEstablished;
}

X509Ptr SecureConnection::PeerCertificate() {
  std::lock_guard lock(mutex_);
  // The server side hands out the client certificate only once established; the client side gives
  // the server's as soon as step 3 has verified it.
  if (!peer_ || (server_side_ && state_ != State::kEstablished)) return nullptr;
  return ShareCertificate(peer_.get());
}

}  // namespace zpki
