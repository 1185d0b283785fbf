// The byte-stream contract shared by the session transports (TCP socket, named pipe, serial
// line).
//
// Read and Write block until the whole count is transferred, the peer has ended the
// connection (a short count) or the transfer failed. How a failure shows differs by
// transport: the socket raises ESocketError, the pipe and the serial line return a short
// count; the session handles each form. Seek is not supported by any transport. Disconnect
// ends the connection without raising; the object lives on until destroyed.
//
// A stream object is used by one thread at a time.
#pragma once

#include <cstdint>

namespace grx {

class TByteStream {
 public:
  enum class SeekOrigin { kBeginning, kCurrent, kEnd };

  virtual ~TByteStream() = default;

  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual void Disconnect() = 0;

 protected:
  TByteStream() = default;
  TByteStream(const TByteStream&) = delete;
  TByteStream& operator=(const TByteStream&) = delete;
};

}  // namespace grx
