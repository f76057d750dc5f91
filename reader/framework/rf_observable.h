// Weak references that are cleared when the object they watch dies: script
// objects and handlers keep documents and annotations through an
// ObservedPtr, the object derives from Observable and tells every observer
// in its destructor. Single-threaded, like the objects that use it.
#pragma once

#include <algorithm>
#include <vector>

namespace vlcore {

class Observable;

class ObservedPtrBase {
 public:
  virtual ~ObservedPtrBase() = default;

 protected:
  friend class Observable;
  // The watched object is going away; forget it without touching it.
  virtual void OnObservableDestroyed() = 0;
};

class Observable {
 public:
  Observable() = default;
  // A copy is a new object with observers of its own.
  Observable(const Observable&) {}
  Observable& operator=(const Observable&) { return *this; }
  ~Observable() { NotifyObservers(); }

  void AddObserver(ObservedPtrBase* observer) {
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
      observers.push_back(observer);
  }
  void RemoveObserver(ObservedPtrBase* observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
  }
  bool HasObservers() const { return !observers.empty(); }

 protected:
  // Tells and detaches every observer; later calls find none. Derived
  // destructors call it first so that no weak reference sees a half-gone
  // object.
  void NotifyObservers() {
    std::vector<ObservedPtrBase*> told;
    told.swap(observers);
    for (ObservedPtrBase* observer : told) observer->OnObservableDestroyed();
  }

 private:
  std::vector<ObservedPtrBase*> observers;
};

template <typename T>
class ObservedPtr final : public ObservedPtrBase {
 public:
  ObservedPtr() = default;
  explicit ObservedPtr(T* object) { Reset(object); }
  ObservedPtr(const ObservedPtr& other) { Reset(other.Get()); }
  ObservedPtr& operator=(const ObservedPtr& other) {
    if (this != &other) Reset(other.Get());
    return *this;
  }
  ~ObservedPtr() override { Reset(nullptr); }

  void Reset(T* object = nullptr) {
    if (target) static_cast<Observable*>(target)->RemoveObserver(this);
    target = object;
    if (target) static_cast<Observable*>(target)->AddObserver(this);
  }
  T* Get() const { return target; }
  T* operator->() const { return target; }
  explicit operator bool() const { return target != nullptr; }

 private:
  void OnObservableDestroyed() override { target = nullptr; }
  T* target = nullptr;
};

}  // namespace vlcore
