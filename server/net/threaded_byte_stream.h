// ThreadedByteStream: a BlockingChannel offered to the frame layer as a ByteStream. A worker
// thread of the connection's own performs the reads and writes one after the other, in the
// order they were asked for, and posts each completion to the connection's strand. The
// frame layer asks for one transfer at a time (request, reply, next request), so a blocked
// read never holds up a write.
//
// Close ends the connection: a transfer under way is interrupted and completes with
// operation_aborted, so do those still queued; then the worker ends the channel (for a
// serial link, its disconnect handshake) and calls on_end. A read that meets the end of the
// connection completes with eof, a failed write with broken_pipe.
//
// Thread-safety: ReadExactly, WriteAll and Close may be called from any thread. The
// destructor closes the stream and joins the worker; it must not run on the worker (it
// never does: completions run on the strand).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/blocking_channel.h"
#include "net/byte_stream.h"

namespace qx {

class ThreadedByteStream final : public ByteStream {
 public:
  // on_end runs on the worker thread once the channel has been ended.
  ThreadedByteStream(asio::io_context& io, std::unique_ptr<BlockingChannel> channel,
                     std::function<void()> on_end = {});
  ~ThreadedByteStream() override;
  ThreadedByteStream(const ThreadedByteStream&) = delete;
  ThreadedByteStream& operator=(const ThreadedByteStream&) = delete;

  void ReadExactly(uint8_t* data, std::size_t size, Handler done) override;
  void WriteAll(std::shared_ptr<const std::vector<uint8_t>> bytes, Handler done) override;
  void Close() override;
  asio::any_io_executor Executor() override { return strand_; }
  std::string PeerName() const override { return peer_; }

 private:
  struct Job {
    uint8_t* read_into = nullptr;  // a read of read_size bytes, else a write of `bytes`
    std::size_t read_size = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    Handler done;
  };

  void Enqueue(Job job);
  void Run();
  std::error_code Perform(Job& job);
  void Complete(Job job, std::error_code ec);

  asio::strand<asio::io_context::executor_type> strand_;
  std::unique_ptr<BlockingChannel> channel_;
  std::function<void()> on_end_;
  std::string peer_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  bool busy_ = false;  // the worker is inside a transfer
  std::thread worker_;
};

}  // namespace qx
