#include "net/threaded_byte_stream.h"

#include <asio/error.hpp>

namespace qx {

ThreadedByteStream::ThreadedByteStream(asio::io_context& io, std::unique_ptr<BlockingChannel> channel,
                                       std::function<void()> on_end)
    : strand_(asio::make_strand(io)),
      channel_(std::move(channel)),
      on_end_(std::move(on_end)),
      peer_(channel_->PeerName()) {
  worker_ = std::thread([this] { Run(); });
}

ThreadedByteStream::~ThreadedByteStream() {
  Close();
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // cannot happen (see the header); never join oneself
    return;
  }
  worker_.join();
}

void ThreadedByteStream::ReadExactly(uint8_t* data, std::size_t size, Handler done) {
  Enqueue(Job{data, size, nullptr, std::move(done)});
}

void ThreadedByteStream::WriteAll(std::shared_ptr<const std::vector<uint8_t>> bytes, Handler done) {
  Enqueue(Job{nullptr, 0, std::move(bytes), std::move(done)});
}

void ThreadedByteStream::Enqueue(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  Complete(std::move(job), asio::error::operation_aborted);
}

void ThreadedByteStream::Close() {
  std::lock_guard lock(mutex_);
  if (closing_) return;
  closing_ = true;
  // A transfer that blocks (a read while the client is idle) gives up; an idle worker
  // sees closing_ and ends the channel properly.
  if (busy_) channel_->Interrupt();
  wake_.notify_one();
}

void ThreadedByteStream::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (closing_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
    }
    std::error_code ec = Perform(job);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (closing_) ec = asio::error::operation_aborted;
    }
    Complete(std::move(job), ec);
  }
  // No job is added once closing_ is set; fail those still waiting.
  std::deque<Job> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(jobs_);
  }
  for (Job& job : left) Complete(std::move(job), asio::error::operation_aborted);
  channel_->End();
  if (on_end_) on_end_();
}

std::error_code ThreadedByteStream::Perform(Job& job) {
  if (job.read_into == nullptr)
    return channel_->WriteAll(*job.bytes) ? std::error_code{} : std::error_code(asio::error::broken_pipe);
  for (std::size_t got = 0; got < job.read_size;) {
    const std::size_t n = channel_->ReadSome(std::span<uint8_t>(job.read_into + got, job.read_size - got));
    if (n == 0) return asio::error::eof;
    got += n;
  }
  return {};
}

void ThreadedByteStream::Complete(Job job, std::error_code ec) {
  // The handler holds its connection alive; it always runs (or is destroyed) on the
  // strand's side, never here, so the last reference never drops on this thread.
  asio::post(strand_, [done = std::move(job.done), bytes = std::move(job.bytes), ec] { done(ec); });
}

}  // namespace qx
