#include "platform/winmm/WinMmTransport.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/driver/HeaderRules.h"
#include "platform/win32/Text.h"
#include "platform/winmm/MessageJoiner.h"

namespace pelk::winmm {

namespace {

using driver::TransportResult;
using midi::MidiHeader;
using midi::MidiStatus;

constexpr std::size_t kInputBuffers = 8;
constexpr std::size_t kInputBufferSize = 4096;
// How long closing waits for the system to hand the input buffers back.
constexpr std::chrono::seconds kBuffersBack{2};

// Whether winmm runs on Wine, whose drivers answer to wine_get_version in ntdll.
bool runsOnWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// One long message on its way out: the system's header over the caller's bytes or joined ones.
struct Sending {
    MIDIHDR raw{};
    std::atomic<MidiHeader*> header{nullptr};  // cleared once done is told
    std::vector<std::uint8_t> joined;
    bool prepared = false;
    std::atomic<bool> done{false};
};

struct InputBuffer {
    MIDIHDR raw{};
    std::array<char, kInputBufferSize> bytes{};
};

// Bytes a long-data buffer brought, as far as the front has taken them.
struct Chunk {
    std::vector<std::uint8_t> bytes;
    bool error = false;  // the system returned the buffer with MIM_LONGERROR
    std::size_t taken = 0;
};

struct Returned {
    MIDIHDR* raw = nullptr;
    bool error = false;
};

// The lock a winmm callback may take: the system allows a port's callback only a few calls, and
// entering a critical section is one of them.
class Section {
public:
    Section() { ::InitializeCriticalSection(&section_); }
    ~Section() { ::DeleteCriticalSection(&section_); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// An event a callback sets (another of the calls it is allowed) and a thread waits for.
class Event {
public:
    Event() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Event() {
        if (event_ != nullptr) ::CloseHandle(event_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set() { ::SetEvent(event_); }
    // Waits until the event is set or the time has passed.
    void wait(DWORD milliseconds) { ::WaitForSingleObject(event_, milliseconds); }

private:
    HANDLE event_;
};

void CALLBACK onSystemCallback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR parameter1, DWORD_PTR);

// The product names of count devices, an empty one where the system tells none.
template <typename Caps, typename GetCaps>
std::vector<std::string> deviceNames(UINT count, GetCaps getCaps) {
    std::vector<std::string> names;
    for (UINT device = 0; device < count; ++device) {
        Caps caps{};
        names.push_back(getCaps(device, caps) == MMSYSERR_NOERROR ? win32::narrow(caps.szPname) : std::string{});
    }
    return names;
}

class WinMmTransport final : public driver::Transport {
public:
    WinMmTransport() : joinMessages_(runsOnWine()) {}
    ~WinMmTransport() override {
        if (out_ != nullptr) ::midiOutReset(out_);
        closeOutput();
        closeInput();
    }
    WinMmTransport(const WinMmTransport&) = delete;
    WinMmTransport& operator=(const WinMmTransport&) = delete;

    void attach(driver::TransportHost& host) override { host_ = &host; }

    driver::TransportTraits traits() const override {
        driver::TransportTraits traits;
        traits.output = driver::OutputStyle::WholeMessages;
        return traits;
    }

    std::vector<std::string> outputNames() override {
        return deviceNames<MIDIOUTCAPSW>(::midiOutGetNumDevs(), [](UINT device, MIDIOUTCAPSW& caps) {
            return ::midiOutGetDevCapsW(device, &caps, sizeof caps);
        });
    }

    std::vector<std::string> inputNames() override {
        return deviceNames<MIDIINCAPSW>(::midiInGetNumDevs(), [](UINT device, MIDIINCAPSW& caps) {
            return ::midiInGetDevCapsW(device, &caps, sizeof caps);
        });
    }

    TransportResult openOutput(std::size_t device) override {
        HMIDIOUT out = nullptr;
        const MMRESULT status = ::midiOutOpen(&out, static_cast<UINT>(device),
                                              reinterpret_cast<DWORD_PTR>(&onSystemCallback),
                                              reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (status != MMSYSERR_NOERROR) return TransportResult::failure(status);
        out_ = out;
        joiner_.clear();
        return TransportResult::success();
    }

    void closeOutput() override {
        if (out_ == nullptr) return;
        releaseSent(true);
        ::midiOutClose(out_);
        out_ = nullptr;
        joiner_.clear();
    }

    TransportResult sendShort(const driver::ShortMessageBytes& message) override {
        DWORD packed = 0;
        for (std::size_t i = 0; i < message.length; ++i) packed |= DWORD{message.bytes[i]} << (8 * i);
        const MMRESULT status = ::midiOutShortMsg(out_, packed);
        if (status != MMSYSERR_NOERROR) return TransportResult::failure(status);
        return TransportResult::success();
    }

    TransportResult sendWhole(MidiHeader& header) override {
        releaseSent(false);
        std::span<const std::uint8_t> bytes(header.lpData, header.dwBufferLength);
        Sending& sending = sent_.emplace_back();
        sending.header.store(&header);
        if (joinMessages_) {
            sending.joined = joiner_.take(bytes);
            if (sending.joined.empty()) {
                sent_.pop_back();
                host_->messageDone(header, false);
                return TransportResult::success();
            }
            bytes = sending.joined;
        }
        sending.raw.lpData = reinterpret_cast<LPSTR>(const_cast<std::uint8_t*>(bytes.data()));
        sending.raw.dwBufferLength = static_cast<DWORD>(bytes.size());
        sending.raw.dwUser = reinterpret_cast<DWORD_PTR>(&sending);
        MMRESULT status = ::midiOutPrepareHeader(out_, &sending.raw, sizeof(MIDIHDR));
        if (status != MMSYSERR_NOERROR) {
            sent_.pop_back();
            return TransportResult::failure(status);
        }
        sending.prepared = true;
        status = ::midiOutLongMsg(out_, &sending.raw, sizeof(MIDIHDR));
        if (status != MMSYSERR_NOERROR) {
            ::midiOutUnprepareHeader(out_, &sending.raw, sizeof(MIDIHDR));
            sent_.pop_back();
            return TransportResult::failure(status);
        }
        return TransportResult::success();
    }

    TransportResult openInput(std::size_t device) override {
        HMIDIIN in = nullptr;
        MMRESULT status = ::midiInOpen(&in, static_cast<UINT>(device), reinterpret_cast<DWORD_PTR>(&onSystemCallback),
                                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (status != MMSYSERR_NOERROR) return TransportResult::failure(status);
        in_ = in;
        {
            std::lock_guard held(lock_);
            stopping_ = false;
            wakeAsked_ = false;
            buffersInSystem_ = 0;
            returnedCount_ = 0;
        }
        chunks_.clear();
        for (auto& buffer : buffers_) {
            buffer.raw = MIDIHDR{};
            buffer.raw.lpData = buffer.bytes.data();
            buffer.raw.dwBufferLength = static_cast<DWORD>(buffer.bytes.size());
            status = ::midiInPrepareHeader(in_, &buffer.raw, sizeof(MIDIHDR));
            if (status != MMSYSERR_NOERROR) break;
            ++preparedBuffers_;
            status = addBuffer(buffer.raw);
            if (status != MMSYSERR_NOERROR) break;
        }
        if (status == MMSYSERR_NOERROR) {
            reader_ = ::CreateThread(nullptr, 0, [](LPVOID self) -> DWORD {
                static_cast<WinMmTransport*>(self)->readLoop();
                return 0;
            }, this, 0, nullptr);
            status = reader_ == nullptr ? MMSYSERR_NOMEM : ::midiInStart(in_);
        }
        if (status != MMSYSERR_NOERROR) {
            closeInput();
            return TransportResult::failure(status);
        }
        return TransportResult::success();
    }

    void closeInput() override {
        if (in_ == nullptr) return;
        {
            std::lock_guard held(lock_);
            stopping_ = true;
        }
        arrived_.set();
        if (reader_ != nullptr) {
            ::WaitForSingleObject(reader_, INFINITE);
            ::CloseHandle(reader_);
            reader_ = nullptr;
        }
        ::midiInReset(in_);
        // The system may hand the buffers back on a thread of its own; they are ours again only
        // then.
        const auto deadline = std::chrono::steady_clock::now() + kBuffersBack;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard held(lock_);
                if (buffersInSystem_ == 0) break;
            }
            arrived_.wait(10);
        }
        for (std::size_t i = 0; i < preparedBuffers_; ++i) {
            ::midiInUnprepareHeader(in_, &buffers_[i].raw, sizeof(MIDIHDR));
        }
        preparedBuffers_ = 0;
        ::midiInClose(in_);
        in_ = nullptr;
        {
            std::lock_guard held(lock_);
            returnedCount_ = 0;
        }
        chunks_.clear();
    }

    void wake() override {
        {
            std::lock_guard held(lock_);
            wakeAsked_ = true;
        }
        arrived_.set();
    }

    void flush() override {
        if (in_ != nullptr) takeIn();
    }

    std::string_view ownText(MidiStatus status) const override {
        if (!driver::errorText(status).empty()) return {};
        wchar_t words[MAXERRORLENGTH] = {};
        if (::midiOutGetErrorTextW(status, words, MAXERRORLENGTH) != MMSYSERR_NOERROR) return {};
        std::lock_guard held(textLock_);
        return texts_.try_emplace(status, win32::narrow(words)).first->second;
    }

    // What the system reports to the ports' callback.
    void onSystem(UINT message, DWORD_PTR parameter) {
        switch (message) {
        case MOM_DONE: {
            auto* raw = reinterpret_cast<MIDIHDR*>(parameter);
            auto* sending = raw != nullptr ? reinterpret_cast<Sending*>(raw->dwUser) : nullptr;
            if (sending == nullptr) return;
            MidiHeader* header = sending->header.exchange(nullptr);
            sending->done.store(true);
            if (header != nullptr) host_->messageDone(*header, false);
            return;
        }
        case MIM_DATA: host_->shortMessage(static_cast<std::uint32_t>(parameter)); return;
        case MIM_LONGDATA:
        case MIM_LONGERROR: {
            auto* raw = reinterpret_cast<MIDIHDR*>(parameter);
            if (raw == nullptr) return;
            // Told under the lock: once the last buffer is back, closing may end the transport.
            std::lock_guard held(lock_);
            // Only buffers of ours come back, so there is always a place for one.
            if (returnedCount_ < returned_.size()) returned_[returnedCount_++] = Returned{raw, message == MIM_LONGERROR};
            if (buffersInSystem_ > 0) --buffersInSystem_;
            arrived_.set();
            return;
        }
        default: return;
        }
    }

private:
    // Unprepares the system's headers of the messages that are done. With all, the others too,
    // kept until the end since the system may still call back with their address.
    void releaseSent(bool all) {
        for (auto it = sent_.begin(); it != sent_.end();) {
            const bool done = it->done.load();
            if (!all && !done) {
                ++it;
                continue;
            }
            if (it->prepared) ::midiOutUnprepareHeader(out_, &it->raw, sizeof(MIDIHDR));
            it->prepared = false;
            auto next = std::next(it);
            if (!done) {
                it->header.store(nullptr);
                abandoned_.splice(abandoned_.end(), sent_, it);
            } else {
                sent_.erase(it);
            }
            it = next;
        }
    }

    // Queues a buffer with the system, counted until it comes back.
    MMRESULT addBuffer(MIDIHDR& raw) {
        {
            std::lock_guard held(lock_);
            ++buffersInSystem_;
        }
        const MMRESULT status = ::midiInAddBuffer(in_, &raw, sizeof(MIDIHDR));
        if (status == MMSYSERR_NOERROR) return status;
        std::lock_guard held(lock_);
        --buffersInSystem_;
        return status;
    }

    void readLoop() {
        for (;;) {
            arrived_.wait(INFINITE);
            {
                std::lock_guard held(lock_);
                if (stopping_) return;
                if (!wakeAsked_ && returnedCount_ == 0) continue;
                wakeAsked_ = false;
            }
            takeIn();
        }
    }

    // Takes the buffers the system handed back, queues them again, and hands their bytes to the
    // front as far as it has room.
    void takeIn() {
        std::lock_guard turn(takeLock_);
        std::array<Returned, kInputBuffers> came{};
        std::size_t count = 0;
        bool requeue = false;
        {
            std::lock_guard held(lock_);
            count = std::exchange(returnedCount_, 0);
            std::copy_n(returned_.begin(), count, came.begin());
            requeue = !stopping_;
        }
        for (const Returned& each : std::span(came).first(count)) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(each.raw->lpData);
            if (each.raw->dwBytesRecorded > 0 || each.error) {
                chunks_.push_back(Chunk{{first, first + each.raw->dwBytesRecorded}, each.error, 0});
            }
            each.raw->dwBytesRecorded = 0;
            if (requeue) (void)addBuffer(*each.raw);
        }
        if (chunks_.empty()) return;
        const bool ran = host_->deliver([this](driver::InputAssembler& assembler) {
            while (!chunks_.empty()) {
                Chunk& chunk = chunks_.front();
                const std::size_t left = chunk.bytes.size() - chunk.taken;
                const std::size_t room = std::min(left, assembler.room());
                if (room > 0) {
                    assembler.receive(std::span(chunk.bytes).subspan(chunk.taken, room), driver::ByteOrigin::Stream);
                    chunk.taken += room;
                }
                if (chunk.taken < chunk.bytes.size()) return true;
                if (chunk.error) assembler.markLoss(0);
                chunks_.pop_front();
            }
            return false;
        });
        if (!ran) chunks_.clear();
    }

    driver::TransportHost* host_ = nullptr;
    const bool joinMessages_;  // the driver takes only whole SysEx messages

    HMIDIOUT out_ = nullptr;
    MessageJoiner joiner_;
    std::list<Sending> sent_;
    std::list<Sending> abandoned_;

    HMIDIIN in_ = nullptr;
    std::array<InputBuffer, kInputBuffers> buffers_{};
    std::size_t preparedBuffers_ = 0;
    HANDLE reader_ = nullptr;
    Section lock_;  // returned_, stopping_, wakeAsked_, buffersInSystem_
    Event arrived_;  // a buffer came back, a wake was asked, or the reader is to stop
    std::array<Returned, kInputBuffers> returned_{};
    std::size_t returnedCount_ = 0;
    bool stopping_ = false;
    bool wakeAsked_ = false;
    std::size_t buffersInSystem_ = 0;
    std::mutex takeLock_;  // chunks_ and the requeueing of buffers
    std::deque<Chunk> chunks_;

    mutable std::mutex textLock_;
    mutable std::map<MidiStatus, std::string> texts_;
};

void CALLBACK onSystemCallback(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR parameter1, DWORD_PTR) {
    // Opening and closing notices come after the transport may be gone; they tell it nothing.
    if (message != MOM_DONE && message != MIM_DATA && message != MIM_LONGDATA && message != MIM_LONGERROR) return;
    auto* transport = reinterpret_cast<WinMmTransport*>(instance);
    if (transport != nullptr) transport->onSystem(message, parameter1);
}

}  // namespace

std::unique_ptr<driver::Transport> makeWinMmTransport() { return std::make_unique<WinMmTransport>(); }

void endWineMidiDriver() {
    if (!runsOnWine()) return;
    const HMODULE driver = ::GetModuleHandleW(L"winealsa.drv");
    if (driver == nullptr) return;
    using DriverProc = LRESULT(CALLBACK*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
    const auto proc = reinterpret_cast<DriverProc>(reinterpret_cast<void*>(::GetProcAddress(driver, "DriverProc")));
    if (proc != nullptr) (void)proc(0, nullptr, DRV_FREE, 0, 0);
}

}  // namespace pelk::winmm
