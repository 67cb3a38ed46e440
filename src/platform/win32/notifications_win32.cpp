/*
 * Shows a Windows toast through the Windows Runtime with hand-declared interfaces.
 * show_desktop_notification joins an apartment for the call, activates an XML document and loads
 * the caller's toast XML into it. It wraps the document in a ToastNotification from that class's
 * factory and shows it through a notifier created for the caller's identity. Text owns each
 * HSTRING, and failed turns a failing step and its HRESULT into error text.
 * notification_system_version reads the real major version from ntdll.
 */
#include "platform/notifications.hpp"

#include <cstdint>

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include "base/text.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

using Microsoft::WRL::ComPtr;

// The toolchain's headers declare none of the notification classes; these are
// the few interfaces a toast needs, their methods in the order of the ABI.
// Parameters this program never passes are plain IInspectable pointers. COM
// objects are released, never deleted: a virtual destructor would shift the
// methods in the table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** operation) = 0;
};

struct IToastNotificationFactory : IInspectable {
    // content: an IXmlDocument; toast: receives an IToastNotification.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content, IInspectable** toast) = 0;
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IInspectable* toast) = 0;
};

// CreateToastNotifier is declared only so that CreateToastNotifierWithId, the one called, sits in
// the next slot of the table.
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING identity, IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int template_type, IInspectable** content) = 0;
};
#pragma GCC diagnostic pop

// Each IID must name the interface whose hand-written layout the pointer is used as; a mismatch
// would call the wrong slots.
constexpr IID kXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr IID kXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr IID kToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr IID kToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

constexpr const wchar_t* kXmlDocumentClass = L"Windows.Data.Xml.Dom.XmlDocument";
constexpr const wchar_t* kToastNotificationClass = L"Windows.UI.Notifications.ToastNotification";
constexpr const wchar_t* kToastNotificationManagerClass = L"Windows.UI.Notifications.ToastNotificationManager";

class Text {
public:
    // On failure handle_ stays null, so the destructor has nothing to free.
    explicit Text(const std::wstring& text) {
        if (FAILED(WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &handle_))) handle_ = nullptr;
    }
    // Copying is refused so each HSTRING is deleted exactly once.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() {
        if (handle_) WindowsDeleteString(handle_);
    }
    HSTRING get() const { return handle_; }

private:
    HSTRING handle_ = nullptr;
};

std::string hex32(std::uint32_t value) {
    static const char* digits = "0123456789abcdef";
    std::string hex(8, '0');
    // Digits fill from the last position back, four bits at a time, so 0x80004005 gives "80004005"
    // with leading zeros kept.
    for (std::size_t i = 8; i-- > 0; value >>= 4) hex[i] = digits[value & 0xF];
    return hex;
}

// Gives, for example, "XmlDocument.LoadXml failed (HRESULT 0x80004005)".
base::Error failed(const char* step, HRESULT hr) {
    return base::make_error(base::format("{} failed (HRESULT 0x{})", step, hex32(static_cast<std::uint32_t>(hr))));
}

// The Windows Runtime for this thread for one call; runtime workers are
// plain threads that may already have joined a multi-threaded apartment.
class Apartment {
public:
    // The result is kept so the destructor balances only a call that succeeded, S_FALSE included.
    // RPC_E_CHANGED_MODE counts as failure here, so no RoUninitialize follows it.
    Apartment() : hr_(RoInitialize(RO_INIT_MULTITHREADED)) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (SUCCEEDED(hr_)) RoUninitialize();
    }
    // RPC_E_CHANGED_MODE: the thread is in another apartment, which serves as well.
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

// The XML is loaded through IXmlDocumentIO, but the IXmlDocument interface is returned because
// that is what the toast factory takes as content.
base::Result<ComPtr<IInspectable>> load_document(const std::string& document) {
    Text class_name(kXmlDocumentClass);
    ComPtr<IInspectable> instance;
    HRESULT hr = RoActivateInstance(class_name.get(), instance.GetAddressOf());
    if (FAILED(hr)) return failed("activating Windows.Data.Xml.Dom.XmlDocument", hr);
    ComPtr<IXmlDocumentIO> io;
    hr = instance->QueryInterface(kXmlDocumentIO, reinterpret_cast<void**>(io.GetAddressOf()));
    if (FAILED(hr)) return failed("XmlDocument as IXmlDocumentIO", hr);
    Text xml(win32::to_utf16(document));
    hr = io->LoadXml(xml.get());
    if (FAILED(hr)) return failed("XmlDocument.LoadXml", hr);
    ComPtr<IInspectable> xml_document;
    hr = instance->QueryInterface(kXmlDocument, reinterpret_cast<void**>(xml_document.GetAddressOf()));
    if (FAILED(hr)) return failed("XmlDocument as IXmlDocument", hr);
    return xml_document;
}

}  // namespace

// apartment is declared first, so it is destroyed last, after every ComPtr below has released its
// object. Each step returns at its first failure.
base::Result<void> show_desktop_notification(const DesktopNotification& notification, std::chrono::milliseconds) {
    Apartment apartment;
    if (!apartment.usable()) return failed("RoInitialize", apartment.result());

    auto document = load_document(notification.toast_document);
    if (!document) return document.error();

    Text toast_class(kToastNotificationClass);
    ComPtr<IToastNotificationFactory> factory;
    HRESULT hr = RoGetActivationFactory(toast_class.get(), kToastNotificationFactory,
                                        reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return failed("activating Windows.UI.Notifications.ToastNotification", hr);
    ComPtr<IInspectable> toast;
    hr = factory->CreateToastNotification(document->Get(), toast.GetAddressOf());
    if (FAILED(hr)) return failed("ToastNotification.CreateToastNotification", hr);

    Text manager_class(kToastNotificationManagerClass);
    ComPtr<IToastNotificationManagerStatics> manager;
    hr = RoGetActivationFactory(manager_class.get(), kToastNotificationManagerStatics,
                                reinterpret_cast<void**>(manager.GetAddressOf()));
    if (FAILED(hr)) return failed("activating Windows.UI.Notifications.ToastNotificationManager", hr);
    Text identity(win32::to_utf16(notification.toast_identity));
    ComPtr<IToastNotifier> notifier;
    // The toast is shown under notification.toast_identity, passed as an HSTRING.
    hr = manager->CreateToastNotifierWithId(identity.get(), notifier.GetAddressOf());
    if (FAILED(hr)) return failed("ToastNotificationManager.CreateToastNotifier", hr);
    hr = notifier->Show(toast.Get());
    if (FAILED(hr)) return failed("ToastNotifier.Show", hr);
    return base::success();
}

// Returns 0 when ntdll, RtlGetVersion or the call itself fails, and otherwise the major version,
// such as 10.
int notification_system_version() {
    // GetVersionEx answers what the manifest declares; ntdll tells the truth.
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    // GetProcAddress's result passes through a plain function-pointer type before the cast to the
    // real signature.
    auto get_version = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!get_version) return 0;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    // RtlGetVersion returns 0 on success.
    if (get_version(&info) != 0) return 0;
    return static_cast<int>(info.dwMajorVersion);
}

}  // namespace vindora::platform
