// A process-wide slot for a service the program installs at start-up (or gives it from the start)
// and tests replace with a fake: Set swaps in a new implementation and returns the old one; Get
// returns the current one (shared, so a caller keeps it alive for its call). Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tolvane {

template <class Service>
class InstalledService {
  public:
    InstalledService() = default;
    explicit InstalledService(std::shared_ptr<Service> initial) : service_(std::move(initial)) {}
    InstalledService(const InstalledService&) = delete;
    InstalledService& operator=(const InstalledService&) = delete;

    std::shared_ptr<Service> Set(std::shared_ptr<Service> service) {
        std::lock_guard<std::mutex> hold(lock_);
        std::swap(service_, service);
        return service;
    }
    std::shared_ptr<Service> Get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return service_;
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<Service> service_;
};

}  // namespace tolvane
