#pragma once
// Small COM helpers of the engine: an owning interface pointer, the handler
// objects the runtime calls back, and the runtime's task-memory strings.

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "base/guarded.hpp"

namespace vindora::shell::webview2 {

// Owns one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }

    // Takes a reference the caller already holds (an out parameter's).
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own (an argument borrowed for a call).
    static Ref share(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: the old reference goes first.
    T** put() {
        reset();
        return &p_;
    }

    // Another interface of the same object; empty when it has none.
    template <class U>
    Ref<U> query() const {
        Ref<U> out;
        if (p_) p_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// IUnknown for an object of our own that serves the one interface I; Self is
// the object's class, which its last Release deletes.
template <class I, class Self>
class Unknown : public I {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --count_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    std::atomic<ULONG> count_{1};
};

// A completion or event handler whose Invoke calls fn, through the guard: no
// exception unwinds into the runtime.
template <class I, class... Args>
class Handler final : public Unknown<I, Handler<I, Args...>> {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    // A new handler with one reference, for the caller to hand on and release.
    static Ref<I> make(std::function<HRESULT(Args...)> fn) { return Ref<I>::adopt(new Handler(std::move(fn))); }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return base::guarded([&] { return fn_(args...); });
    }

private:
    friend class Unknown<I, Handler<I, Args...>>;
    ~Handler() = default;
    std::function<HRESULT(Args...)> fn_;
};

#pragma GCC diagnostic pop

// A copy in task memory, as the runtime expects strings it is handed to free.
inline HRESULT task_string(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    *out = copy;
    return S_OK;
}

// Takes a string the runtime handed out and frees it.
inline std::wstring take_task_string(LPWSTR text) {
    std::wstring out = text ? text : L"";
    if (text) CoTaskMemFree(text);
    return out;
}

}  // namespace vindora::shell::webview2
