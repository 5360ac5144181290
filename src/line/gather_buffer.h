#ifndef TARNWICK_LINE_GATHER_BUFFER_H_
#define TARNWICK_LINE_GATHER_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace tarnwick {

// The bytes the serial kit gathers for the caller before a write. A listing adds two or three
// short texts a line here, so adding is a bounds check and a copy, all in line; the storage
// grows only when a text does not fit, and is kept until Release.
class GatherBuffer {
 public:
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }
  operator std::string_view() const { return std::string_view(data_.get(), size_); }

  void Append(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > capacity_ - size_) Grow(size_ + text.size());
    std::memcpy(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Reserve(size_t capacity) {
    if (capacity > capacity_) Grow(capacity);
  }
  void Clear() { size_ = 0; }
  // Drops the first `count` bytes (at most all of them).
  void EraseFront(size_t count) {
    count = std::min(count, size_);
    if (count == 0) return;
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
  }
  // Empties it and gives the storage back.
  void Release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  void Grow(size_t need) {
    const size_t capacity = std::max(need, 2 * capacity_);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_GATHER_BUFFER_H_
