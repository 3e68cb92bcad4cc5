// A value that several threads read without a lock, as an atomic. Storing a different value
// advances the change clock: a pulse or a polling loop on another thread reads it, and
// may be asleep until something changes.
#pragma once

#include <atomic>

#include "ChangeClock.h"

template <typename T> class SharedValue {
public:
    constexpr SharedValue(T value = T()) : fValue(value) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T load() const { return fValue.load(); }
    operator T() const { return fValue.load(); }

    void store(T value) {
        if (fValue.exchange(value) != value)
            ChangeClock::Advance();
    }
    SharedValue& operator=(T value) {
        store(value);
        return *this;
    }

private:
    std::atomic<T> fValue;
};
