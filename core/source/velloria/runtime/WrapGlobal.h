// Process-wide engine singletons built on first use by a stored creator, registered so that they
// can all be built at start-up and released (and rebuilt) as a whole.
#pragma once

#include <atomic>
#include <functional>
#include <new>

namespace kz4 {

class wrap_global_base {
 public:
  wrap_global_base();
  wrap_global_base(const wrap_global_base&) = delete;
  wrap_global_base& operator=(const wrap_global_base&) = delete;
  virtual ~wrap_global_base();

  // Builds the value unless it exists; throws std::bad_function_call without a creator.
  virtual void initialise() = 0;
  // Destroys the value if it exists.
  virtual void release() = 0;

  bool constructed() const noexcept { return constructed_.load(std::memory_order_acquire); }

  // Releases every built global, most recently built first.
  static void release_all();
  // Builds the memory globals, then every registered global.
  static void initialize_all();

 protected:
  // Runs `build` under the registry lock unless the value exists, then records it as built.
  void initialise_with(const std::function<void()>& build);
  void release_with(const std::function<void()>& destroy);
  void unregister() noexcept;

  std::atomic<bool> constructed_{false};

 private:
  friend struct wrap_global_lists;
  wrap_global_base* next_registered_ = nullptr;
  wrap_global_base* next_initialised_ = nullptr;
};

template <class T>
class wrap_global final : public wrap_global_base {
 public:
  using creator_type = std::function<void(void* storage)>;
  // The creator builds a T in place in the storage it is given.
  explicit wrap_global(creator_type creator) : creator_(std::move(creator)) {}
  ~wrap_global() override {
    unregister();
    creator_ = nullptr;
    release();
  }

  // The value, built on first use; null when it could not be built.
  T* get() {
    if (!constructed()) {
      try {
        initialise();
      } catch (...) {
        return nullptr;
      }
    }
    return constructed() ? value() : nullptr;
  }

  void initialise() override {
    initialise_with([this] {
      if (!creator_) throw std::bad_function_call();
      creator_(storage_);
    });
  }
  void release() override {
    release_with([this] { value()->~T(); });
  }

 private:
  T* value() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  creator_type creator_;
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kz4
