// SPDX-License-Identifier: MIT
#include "WinHidBackend.h"

#include <QLoggingCategory>
#include <QTimer>

#include <windows.h>
// After windows.h, which they assume; hidusage.h before the HID headers, which use its types.
#include <cfgmgr32.h>
#include <dbt.h>
#include <hidusage.h>
#include <setupapi.h>

// mingw-w64's HID headers declare C functions without saying so to C++.
extern "C" {
#include <hidpi.h>
#include <hidsdi.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

Q_LOGGING_CATEGORY(lcWinHid, "trellane.hid.windows", QtInfoMsg)

namespace {

// USB string descriptors hold at most 126 UTF-16 units; HidD_* want the buffer in bytes.
constexpr int kMaxStringChars = 127;
// Levels above the HID collection where the USB device's location may be.
constexpr int kMaxParentLevels = 4;
// A write the device never takes (a stalled endpoint) fails after this long instead of
// holding the UI thread.
constexpr DWORD kWriteTimeoutMs = 5000;

LPCWSTR wide(const QString& text) {
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

QString fromWide(const wchar_t* text) {
    return QString::fromWCharArray(text);
}

// An owned kernel handle; INVALID_HANDLE_VALUE and null are both "none".
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

struct DeviceInfoSetFree {
    void operator()(HDEVINFO set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSet = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceInfoSetFree>;

class PreparsedData {
public:
    explicit PreparsedData(HANDLE device) {
        if (!::HidD_GetPreparsedData(device, &m_data))
            m_data = nullptr;
    }
    ~PreparsedData() {
        if (m_data)
            ::HidD_FreePreparsedData(m_data);
    }
    PreparsedData(const PreparsedData&) = delete;
    PreparsedData& operator=(const PreparsedData&) = delete;
    PHIDP_PREPARSED_DATA get() const { return m_data; }

private:
    PHIDP_PREPARSED_DATA m_data = nullptr;
};

// Opened without access rights: enough for the HidD_* queries, and allowed while another
// program has the device open for reading and writing.
Handle openForQuery(const QString& path) {
    return Handle(::CreateFileW(wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
}

using StringQuery = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);

std::optional<QString> deviceString(HANDLE device, StringQuery query) {
    wchar_t text[kMaxStringChars + 1] = {};
    if (!query(device, text, sizeof(wchar_t) * kMaxStringChars))
        return std::nullopt;
    text[kMaxStringChars] = L'\0'; // the device's bytes, terminated whatever it sent
    if (text[0] == L'\0')
        return std::nullopt;
    return fromWide(text);
}

// The first of the location paths Windows gives the device or the nearest device above it
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"); empty when it gives none.
QString locationPathOf(DEVINST instance) {
    for (int level = 0; level <= kMaxParentLevels; ++level) {
        ULONG bytes = 0;
        ULONG type = 0;
        if (::CM_Get_DevNode_Registry_PropertyW(instance, CM_DRP_LOCATION_PATHS, &type, nullptr,
                                                &bytes, 0) == CR_BUFFER_SMALL &&
            bytes > sizeof(wchar_t)) {
            // One unit more than asked for, zeroed, terminates whatever came back.
            std::vector<wchar_t> paths(bytes / sizeof(wchar_t) + 2, L'\0');
            if (::CM_Get_DevNode_Registry_PropertyW(instance, CM_DRP_LOCATION_PATHS, &type,
                                                    paths.data(), &bytes, 0) == CR_SUCCESS &&
                type == REG_MULTI_SZ && paths[0] != L'\0')
                return fromWide(paths.data());
        }
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS)
            break;
        instance = parent;
    }
    return {};
}

GUID hidInterfaceClass() {
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    return guid;
}

struct InterfaceEntry {
    QString path;
    DEVINST instance = 0;
};

// Every present HID interface, by its path.
QList<InterfaceEntry> hidInterfaces() {
    QList<InterfaceEntry> entries;
    const GUID guid = hidInterfaceClass();
    const DeviceInfoSet set(
        ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE)
        return entries;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA deviceInterface{};
        deviceInterface.cbSize = sizeof deviceInterface;
        if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &guid, index, &deviceInterface))
            break;
        DWORD bytes = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set.get(), &deviceInterface, nullptr, 0, &bytes,
                                           nullptr);
        if (bytes < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // Aligned for the structure, with a zeroed unit after whatever path comes back.
        std::vector<DWORD> storage((bytes + sizeof(wchar_t)) / sizeof(DWORD) + 1, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!::SetupDiGetDeviceInterfaceDetailW(set.get(), &deviceInterface, detail, bytes, nullptr,
                                                &device))
            continue;
        entries.append({fromWide(detail->DevicePath), device.DevInst});
    }
    return entries;
}

// Whether the device numbers its reports: any input or output value or button with a
// report ID other than 0.
bool numbersReports(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps) {
    for (const HIDP_REPORT_TYPE type : {HidP_Input, HidP_Output}) {
        const bool input = type == HidP_Input;
        USHORT valueCount = input ? caps.NumberInputValueCaps : caps.NumberOutputValueCaps;
        if (valueCount > 0) {
            std::vector<HIDP_VALUE_CAPS> values(valueCount);
            if (::HidP_GetValueCaps(type, values.data(), &valueCount, data) ==
                HIDP_STATUS_SUCCESS) {
                values.resize(std::min<std::size_t>(valueCount, values.size()));
                if (std::any_of(values.begin(), values.end(),
                                [](const HIDP_VALUE_CAPS& v) { return v.ReportID != 0; }))
                    return true;
            }
        }
        USHORT buttonCount = input ? caps.NumberInputButtonCaps : caps.NumberOutputButtonCaps;
        if (buttonCount > 0) {
            std::vector<HIDP_BUTTON_CAPS> buttons(buttonCount);
            if (::HidP_GetButtonCaps(type, buttons.data(), &buttonCount, data) ==
                HIDP_STATUS_SUCCESS) {
                buttons.resize(std::min<std::size_t>(buttonCount, buttons.size()));
                if (std::any_of(buttons.begin(), buttons.end(),
                                [](const HIDP_BUTTON_CAPS& b) { return b.ReportID != 0; }))
                    return true;
            }
        }
    }
    return false;
}

// An open HID device. Windows frames reports as we do (report ID first, 0 when the device
// numbers none) and always moves whole reports of the lengths HidP_GetCaps gives, so reads
// land in a buffer of the input length and writes are padded to the output length.
class WinHidHandle : public HidBackendHandle {
public:
    WinHidHandle(HANDLE file, const QString& path, quint16 inputLength, quint16 outputLength)
        : m_file(file)
        , m_path(path)
        , m_readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
        , m_writeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
        // Auto-reset: each wake ends one wait, whether it came before the wait or during it.
        , m_wakeEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
        , m_readBuffer(std::max<std::size_t>(inputLength, 1))
        , m_outputLength(outputLength) {}

    ~WinHidHandle() override {
        // The system writes into the buffer until the read is over: cancelled and waited for.
        if (m_readPending) {
            ::CancelIoEx(m_file.get(), &m_readOverlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(m_file.get(), &m_readOverlapped, &ignored, TRUE);
        }
    }
    Q_DISABLE_COPY_MOVE(WinHidHandle)

    bool isValid() const { return m_file && m_readEvent && m_writeEvent && m_wakeEvent; }

    void wakeReader() override { ::SetEvent(m_wakeEvent.get()); }

    // A read still pending when the wait times out is kept for the next call: no report is
    // lost to a cancellation racing its completion.
    int read(quint8* buf, std::size_t len, int timeoutMs, HidError* error) override {
        if (!buf || len == 0 || len > INT_MAX) {
            setErrorCode(error, ERROR_INVALID_PARAMETER);
            return -1;
        }
        DWORD got = 0;
        if (!m_readPending) {
            ::ResetEvent(m_readEvent.get());
            m_readOverlapped = OVERLAPPED{};
            m_readOverlapped.hEvent = m_readEvent.get();
            if (::ReadFile(m_file.get(), m_readBuffer.data(), DWORD(m_readBuffer.size()), &got,
                           &m_readOverlapped))
                return deliver(buf, len, got);
            if (::GetLastError() != ERROR_IO_PENDING) {
                setErrorCode(error, transferError(::GetLastError()));
                return -1;
            }
            m_readPending = true;
        }
        const HANDLE events[] = {m_readEvent.get(), m_wakeEvent.get()};
        const DWORD waited = ::WaitForMultipleObjects(DWORD(std::size(events)), events, FALSE,
                                                      timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
        // Woken, the read stays pending like one timed out, for the next call or the end.
        if (waited == WAIT_TIMEOUT || waited == WAIT_OBJECT_0 + 1)
            return 0;
        m_readPending = false;
        if (waited != WAIT_OBJECT_0 ||
            !::GetOverlappedResult(m_file.get(), &m_readOverlapped, &got, FALSE)) {
            setErrorCode(error, transferError(::GetLastError()));
            return -1;
        }
        return deliver(buf, len, got);
    }

    bool write(const quint8* data, std::size_t len, std::size_t* written,
               HidError* error) override {
        if (written)
            *written = 0;
        if (!data || len == 0 || len > m_outputLength) {
            setErrorCode(error, ERROR_INVALID_PARAMETER);
            return false;
        }
        std::vector<quint8> report(m_outputLength, 0);
        std::memcpy(report.data(), data, len);
        ::ResetEvent(m_writeEvent.get());
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_writeEvent.get();
        DWORD sent = 0;
        if (!::WriteFile(m_file.get(), report.data(), DWORD(report.size()), &sent, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                setErrorCode(error, transferError(::GetLastError()));
                return false;
            }
            if (::WaitForSingleObject(m_writeEvent.get(), kWriteTimeoutMs) != WAIT_OBJECT_0) {
                ::CancelIoEx(m_file.get(), &overlapped);
                ::GetOverlappedResult(m_file.get(), &overlapped, &sent, TRUE);
                setErrorCode(error, ERROR_TIMEOUT);
                return false;
            }
            if (!::GetOverlappedResult(m_file.get(), &overlapped, &sent, FALSE)) {
                setErrorCode(error, transferError(::GetLastError()));
                return false;
            }
        }
        if (sent != report.size()) {
            setErrorCode(error, ERROR_WRITE_FAULT);
            return false;
        }
        if (written)
            *written = len;
        return true;
    }

private:
    // Windows fails a transfer on a device that went away with ERROR_DEVICE_NOT_CONNECTED;
    // Wine with a general failure or access denied, a moment before the device itself goes. A
    // device whose path stops opening within that moment is gone, whatever the code said, so
    // the unplug is seen at the failed transfer itself.
    int transferError(DWORD code) const {
        if (code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_OPERATION_ABORTED)
            return int(code);
        for (int waited = 0; waited <= kGoneWithinMs; waited += kGoneCheckMs) {
            if (!openForQuery(m_path))
                return ERROR_DEVICE_NOT_CONNECTED;
            ::Sleep(kGoneCheckMs);
        }
        return int(code);
    }
    static constexpr int kGoneWithinMs = 1500;
    static constexpr int kGoneCheckMs = 50;

    // Never more than arrived, nor more than the caller has room for.
    int deliver(quint8* buf, std::size_t len, DWORD got) {
        const std::size_t n = std::min<std::size_t>({got, len, m_readBuffer.size()});
        std::memcpy(buf, m_readBuffer.data(), n);
        return int(n);
    }

    Handle m_file;
    QString m_path;
    Handle m_readEvent;
    Handle m_writeEvent;
    Handle m_wakeEvent;
    OVERLAPPED m_readOverlapped{};
    bool m_readPending = false;
    std::vector<quint8> m_readBuffer;
    const quint16 m_outputLength;
};

std::optional<HidCaps> capabilitiesOf(HANDLE device) {
    const PreparsedData data(device);
    if (!data.get())
        return std::nullopt;
    HIDP_CAPS caps{};
    if (::HidP_GetCaps(data.get(), &caps) != HIDP_STATUS_SUCCESS)
        return std::nullopt;
    HidCaps result;
    result.InputReportByteLength = caps.InputReportByteLength;
    result.OutputReportByteLength = caps.OutputReportByteLength;
    result.FeatureReportByteLength = caps.FeatureReportByteLength;
    result.NumberedReports = numbersReports(data.get(), caps);
    return result;
}

} // namespace

// A message-only window of the UI thread, which Qt's event loop serves like any other, that
// hears of HID interfaces coming and going.
struct WinHidBackend::Notifications {
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;

    ~Notifications() {
        if (registration)
            ::UnregisterDeviceNotification(registration);
        if (window)
            ::DestroyWindow(window);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DEVICECHANGE &&
            (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
            auto* backend =
                reinterpret_cast<WinHidBackend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            if (backend)
                backend->notifyDeviceChange();
            return TRUE;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
};

WinHidBackend::WinHidBackend(QObject* parent)
    : WinHidBackend(Options{}, parent) {}

// Each peer registers its own notifications, on the thread it lives on.
std::unique_ptr<HidBackend> WinHidBackend::createPeer() const {
    return std::make_unique<WinHidBackend>(m_options, nullptr);
}

WinHidBackend::WinHidBackend(const Options& options, QObject* parent)
    : HidBackend(parent)
    , m_options(options) {
    const bool registered = m_options.allowNotifications && startNotifications();
    startPolling();
    qCDebug(lcWinHid) << "watching HID devices by polling, notifications registered:" << registered;
}

WinHidBackend::~WinHidBackend() = default;

bool WinHidBackend::startNotifications() {
    static constexpr wchar_t kClassName[] = L"TrellaneHidNotifications";
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Notifications::procedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    // A second backend in the process finds the class registered already.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    auto notifications = std::make_unique<Notifications>();
    notifications->window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, module, nullptr);
    if (!notifications->window)
        return false;
    ::SetWindowLongPtrW(notifications->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidInterfaceClass();
    notifications->registration =
        ::RegisterDeviceNotificationW(notifications->window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!notifications->registration) {
        qCDebug(lcWinHid) << "no device notifications:" << qt_error_string(int(::GetLastError()));
        return false;
    }
    m_notifications = std::move(notifications);
    return true;
}

// The first notification shows that they come: the comparing stops.
void WinHidBackend::notifyDeviceChange() {
    if (m_source == Source::Polling && m_pollTimer) {
        m_source = Source::Notifications;
        m_pollTimer->stop();
        qCDebug(lcWinHid) << "watching HID devices through notifications";
    }
    emit devicesChanged();
}

void WinHidBackend::startPolling() {
    for (const InterfaceEntry& entry : hidInterfaces())
        m_polledPaths.insert(entry.path);
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &WinHidBackend::comparePolledPaths);
    m_pollTimer->start(m_options.pollIntervalMs);
}

void WinHidBackend::comparePolledPaths() {
    QSet<QString> paths;
    for (const InterfaceEntry& entry : hidInterfaces())
        paths.insert(entry.path);
    if (paths == m_polledPaths)
        return;
    m_polledPaths = std::move(paths);
    emit devicesChanged();
}

QList<HidDeviceInfo> WinHidBackend::enumerate() {
    QList<HidDeviceInfo> devices;
    QHash<QString, std::optional<QString>> productStrings;
    for (const InterfaceEntry& entry : hidInterfaces()) {
        if (productStrings.contains(entry.path))
            continue;
        // Devices the system keeps for itself (keyboards, mice) refuse even this open.
        const Handle device = openForQuery(entry.path);
        if (!device)
            continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!::HidD_GetAttributes(device.get(), &attributes))
            continue;
        productStrings.insert(entry.path, deviceString(device.get(), &::HidD_GetProductString));
        devices.append(
            {entry.path, attributes.VendorID, attributes.ProductID, attributes.VersionNumber,
             deviceString(device.get(), &::HidD_GetSerialNumberString).value_or(QString()),
             locationPathOf(entry.instance)});
    }
    m_productStrings = std::move(productStrings);
    return devices;
}

std::optional<QString> WinHidBackend::productString(const QString& path) {
    if (!m_productStrings.contains(path))
        enumerate();
    const auto found = m_productStrings.constFind(path);
    if (found == m_productStrings.cend())
        return std::nullopt;
    return *found;
}

std::optional<HidCaps> WinHidBackend::capabilities(const QString& path) {
    const Handle device = openForQuery(path);
    if (!device)
        return std::nullopt;
    return capabilitiesOf(device.get());
}

std::unique_ptr<HidBackendHandle> WinHidBackend::open(const QString& path, HidError* error) {
    HANDLE file =
        ::CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setErrorCode(error, int(::GetLastError()));
        return nullptr;
    }
    // The lengths of the very device opened, so they cannot belong to one plugged in since.
    const std::optional<HidCaps> caps = capabilitiesOf(file);
    if (!caps || caps->InputReportByteLength == 0 || caps->OutputReportByteLength == 0) {
        ::CloseHandle(file);
        // Not ERROR_INVALID_DATA: its number is EACCES's, which the session reads as a
        // missing access rule.
        setErrorCode(error, ERROR_GEN_FAILURE);
        return nullptr;
    }
    auto handle = std::make_unique<WinHidHandle>(file, path, caps->InputReportByteLength,
                                                 caps->OutputReportByteLength);
    if (!handle->isValid()) {
        setErrorCode(error, int(::GetLastError()));
        return nullptr;
    }
    return handle;
}

#include "moc_WinHidBackend.cpp"
