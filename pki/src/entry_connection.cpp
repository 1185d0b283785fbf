// Entry points: the secure connection.
#include "cert_record.h"
#include "entry_common.h"
#include "handles.h"

using namespace zpki;

namespace {

// A message's protection adds its sequence number and tag. Checked before the connection
// counts the message, so a block that is too small does not cost a sequence number.
constexpr std::size_t kMessageOverhead = 8 + 16;

// An output with null data passes, because Deliver will allocate a block of the right size. Only a
// caller's block that is too small is refused.
void CheckRoom(const VCERT_Buffer* out, std::size_t needed) {
  CheckOutput(out);
  if (out->data != nullptr && out->size < needed)
    Fail(VCERT_E_BUFFER_TOO_SMALL, std::to_string(needed) + " bytes for a block of " + std::to_string(out->size));
}

}  // namespace

extern "C" {

// Checks run in order: the result pointer, then the side, then the context. *conn is written only
// after AddConnection registered the connection under ctx. The connection shares the context's
// profile, and VCERT_SERVER_SIDE passes true.
VCERT_RESULT VCERT_CreateConnection(VCERT_HANDLE ctx, uint32_t side, VCERT_HANDLE* conn) {
  return Guard([&] {
    VCERT_HANDLE& result = Required(conn, "connection pointer");
    if (side != VCERT_CLIENT_SIDE && side != VCERT_SERVER_SIDE) Fail(VCERT_E_INVALID_ARG, "side");
    const auto context = GetContext(ctx);
    result = AddConnection(ctx, std::make_shared<SecureConnection>(context->profile, side == VCERT_SERVER_SIDE));
  });
}

// Only a connection registered under this same context is removed. A handle that belongs to
// another context gets VCERT_E_BAD_HANDLE.
VCERT_RESULT VCERT_FreeConnection(VCERT_HANDLE ctx, VCERT_HANDLE conn) {
  return Guard([&] {
    if (!RemoveConnection(ctx, conn)) Fail(VCERT_E_BAD_HANDLE, "connection " + std::to_string(conn));
  });
}

// server is optional; without it, ClientStep1 gets a null expected certificate. The parsed
// certificate lives in expected until the step returns.
VCERT_RESULT VCERT_ClientStep1(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_CertRecord* server, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    CheckOutput(out);
    X509Ptr expected = server != nullptr ? CertificateOfRecord(server->bytes) : nullptr;
    Deliver(connection->ClientStep1(expected.get()), out);
  });
}

// Each step takes the other side's previous output. This layer checks no step order; it only
// validates buffers and passes bytes to the connection.
VCERT_RESULT VCERT_ServerStep2(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    const auto step1 = InputOf(in);
    CheckOutput(out);
    Deliver(connection->ServerStep2(step1), out);
  });
}

VCERT_RESULT VCERT_ClientStep3(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    const auto step2 = InputOf(in);
    CheckOutput(out);
    Deliver(connection->ClientStep3(step2), out);
  });
}

VCERT_RESULT VCERT_ServerStep4(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    const auto step3 = InputOf(in);
    CheckOutput(out);
    Deliver(connection->ServerStep4(step3), out);
  });
}

// The last step has no output; it only consumes the server's step-four bytes.
VCERT_RESULT VCERT_ClientStep5(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in) {
  return Guard([&] { GetConnection(ctx, conn)->ClientStep5(InputOf(in)); });
}

VCERT_RESULT VCERT_ConnectionEncrypt(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    const auto plain = InputOf(in);
    // For example, 100 plain bytes need a caller's block of at least 124 bytes.
    CheckRoom(out, plain.size() + kMessageOverhead);
    Deliver(connection->Encrypt(plain), out);
  });
}

VCERT_RESULT VCERT_ConnectionDecrypt(VCERT_HANDLE ctx, VCERT_HANDLE conn, const VCERT_Buffer* in, VCERT_Buffer* out) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    const auto sealed = InputOf(in);
    // The subtraction is clamped at zero. A sealed input of 20 bytes needs no room, while one of
    // 124 bytes needs 100.
    CheckRoom(out, sealed.size() > kMessageOverhead ? sealed.size() - kMessageOverhead : 0);
    Deliver(connection->Decrypt(sealed), out);
  });
}

VCERT_RESULT VCERT_ConnectionCtrl(VCERT_HANDLE ctx, VCERT_HANDLE conn, uint32_t code, void* arg) {
  return Guard([&] {
    const auto connection = GetConnection(ctx, conn);
    // arg is required for every code, so an unknown code with a null arg gets VCERT_E_INVALID_ARG,
    // not VCERT_E_NOT_SUPPORTED.
    if (arg == nullptr) Fail(VCERT_E_INVALID_ARG, "no argument");
    switch (code) {
      case VCERT_CONN_PEER_CERT: {
        X509Ptr peer = connection->PeerCertificate();
        // Until the peer is verified there is no certificate, and the caller's record is not
        // touched.
        if (!peer) Fail(VCERT_E_NOT_ESTABLISHED, "the peer has not been verified yet");
        FillRecord(peer.get(), StoreOrigin::kNone, 0, static_cast<VCERT_CertRecord*>(arg)->bytes);
        return;
      }
      // Writes 1 for an established connection and 0 otherwise.
      case VCERT_CONN_STATE:
        *static_cast<uint32_t*>(arg) = connection->Established() ? 1 : 0;
        return;
      default:
        Fail(VCERT_E_NOT_SUPPORTED, "connection control " + std::to_string(code));
    }
  });
}

}  // extern "C"
