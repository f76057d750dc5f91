// Whether anything opened a FIFO for reading while the watch lived: the
// FIFO's write end opens only while a reader holds it, and closing it again
// lets that reader go (it reads the end of the file) instead of blocking
// for good. For tests that a program never opens a file a document names.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

class VL_FifoWatch {
 public:
  explicit VL_FifoWatch(QByteArray path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~VL_FifoWatch() {
    stop_ = true;
    thread_.join();
  }
  VL_FifoWatch(const VL_FifoWatch&) = delete;
  VL_FifoWatch& operator=(const VL_FifoWatch&) = delete;
  bool Opened() const { return opened_; }

 private:
  void Run() {
    while (!stop_) {
      const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const QByteArray path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};
