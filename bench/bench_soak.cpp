// Soak: the window's request, capture and save cycle, then MIDI Setup, many times over on the
// simulated platform (the core, the scripted window system, the demo rack at its fast pace and a
// temporary folder), printing resident memory, open file descriptors and threads every 100; then
// a 2 GiB send straight through the rack, printed every 256 MiB. Exits 1 when, from the first
// sample of a phase on, memory moved by more than 2 MB or the descriptors or threads changed, or
// when a cycle did not save its whole dump.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Memory.h"
#include "platform/demo/SimRack.h"
#include "support/MemoryRegistry.h"
#include "support/ScriptedWindows.h"

namespace {

namespace fs = std::filesystem;
using namespace pelk;

constexpr unsigned kTx81zVoiceBank = 40053;  // a channel dialog, 4104 bytes back
constexpr unsigned kMidiSetup = 40024;
constexpr std::uintmax_t kVoiceBankBytes = 4104;
constexpr int kCycles = 1000;
constexpr int kSetups = 500;
constexpr int kEvery = 100;
constexpr long kMemorySlack = 2L * 1024 * 1024;
constexpr std::size_t kSendPiece = 64 * 1024;
// At 64 KiB a piece, 32 * 1024 pieces make 2^31 bytes, and 4 * 1024 pieces between samples make
// 2^28, so the send phase takes eight samples.
constexpr std::size_t kSendPieces = 32 * 1024;  // 2 GiB
constexpr std::size_t kSendEvery = 4 * 1024;    // 256 MiB

// Drops what the rack posts. The send phase has no window and pumps no messages, so a queue that
// kept them would grow with each piece and show up as memory the rack had gained.
class DiscardingQueue final : public MessageQueue {
public:
    void postMessage(WindowHandle, unsigned, WParam, LParam) override {}
};

struct Sample {
    long residentBytes = 0;
    long descriptors = 0;
    long threads = 0;
};

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    // The second field of statm counts resident pages, not bytes. If the file can't be read, the
    // count stays 0 and so does the result.
    return resident * sysconf(_SC_PAGESIZE);
}

long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;  // the iterator's own
}

long threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // "Threads:" is 8 characters long, so the number is parsed from just behind the colon;
        // strtol skips the white space before it.
        if (line.rfind("Threads:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
    }
    return -1;
}

Sample sample() { return Sample{residentBytes(), openDescriptors(), threads()}; }

void print(const char* phase, int done, const Sample& now) {
    std::printf("%-8s %5d  resident %8.2f MB  descriptors %3ld  threads %2ld\n", phase, done,
                static_cast<double>(now.residentBytes) / (1024.0 * 1024.0), now.descriptors, now.threads);
    std::fflush(stdout);
}

// Flat from the first sample on: memory within the slack, descriptors and threads unchanged.
bool flat(const std::vector<Sample>& samples, const char* phase) {
    // A phase that stopped before its first sample passes here; the failure that stopped it is
    // counted in main and still makes the exit code 1.
    if (samples.empty()) return true;
    long low = samples[0].residentBytes;
    long high = low;
    bool same = true;
    for (const Sample& now : samples) {
        // The spread between lowest and highest is what counts, so memory given back weighs as
        // much as memory gained: samples of 50, 51 and 49 MB have moved 2 MB, which is just within
        // the slack.
        low = std::min(low, now.residentBytes);
        high = std::max(high, now.residentBytes);
        // Compared with the first sample rather than the previous one, so a later return to the
        // same number doesn't clear a change seen in between.
        same = same && now.descriptors == samples[0].descriptors && now.threads == samples[0].threads;
    }
    std::printf("%s from the first sample on: memory moved %.1f KB; descriptors and threads %s\n", phase,
                static_cast<double>(high - low) / 1024.0, same ? "flat" : "CHANGED");
    return high - low <= kMemorySlack && same;
}

}  // namespace

int main() {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("pelk-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    int failures = 0;
    std::vector<Sample> cycles;
    std::vector<Sample> setups;
    {
        sim::ScriptedWindows windows;
        const std::unique_ptr<midi::MidiInterface> rack = demo::makeSimRack(windows, demo::Pace::Fast);
        sim::MemoryRegistry registry;
        UnlimitedMemory memory;
        App app(*rack, windows, registry, memory, folder.string());
        constexpr int kShowNormal = 1;
        winMain(app, kShowNormal);
        if (!windows.mainWindowExists()) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        // Printed but not kept: what the first 100 cycles allocate once and hold on to is not
        // taken for growth.
        print("start", 0, sample());

        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            // Odd cycles save to bank1.syx and even ones to bank0.syx, so the path saved differs
            // from that of the cycle before.
            const fs::path file = folder / ("bank" + std::to_string(cycle % 2) + ".syx");
            // Both answers, the channel and the file name, are set up before the command is
            // chosen, since the dialogs come up while it is carried out.
            windows.scriptDialog([](sim::DialogSession& dialog) {
                dialog.type(kChannelField, "1");
                dialog.ok();
            });
            windows.scriptSaveFile(file.string());
            windows.chooseMenuCommand(kTx81zVoiceBank);
            windows.pump();
            std::error_code error;
            // With an error code given, file_size returns the largest uintmax_t for a missing file
            // instead of throwing, so a dump that was never saved fails the same test as a short
            // one.
            if (fs::file_size(file, error) != kVoiceBankBytes || windows.unscriptedCalls() != 0) {
                std::fprintf(stderr, "cycle %d did not save the whole dump\n", cycle);
                ++failures;
            }
            // The name comes round again two cycles later; a file left behind would let that cycle
            // pass without having saved anything.
            fs::remove(file, error);
            // Cleared before the sample is taken, so that the records of the cycles don't count as
            // the program's own memory.
            windows.clearRecords();
            if (cycle % kEvery != 0) continue;
            cycles.push_back(sample());
            print("cycle", cycle, cycles.back());
        }

        for (int setup = 1; setup <= kSetups; ++setup) {
            windows.scriptDialog([](sim::DialogSession& dialog) { dialog.ok(); });
            windows.chooseMenuCommand(kMidiSetup);
            windows.pump();
            if (!windows.mainWindowExists() || windows.unscriptedCalls() != 0) {
                std::fprintf(stderr, "MIDI Setup %d did not reopen the ports\n", setup);
                ++failures;
                // A failed setup ends its phase, whereas a failed cycle above is counted and the
                // next one runs.
                break;
            }
            windows.clearRecords();
            if (setup % kEvery != 0) continue;
            setups.push_back(sample());
            print("setup", setup, setups.back());
        }
    }
    std::error_code error;
    fs::remove_all(folder, error);

    std::vector<Sample> sends;
    {
        DiscardingQueue queue;
        const std::unique_ptr<midi::MidiInterface> rack = demo::makeSimRack(queue, demo::Pace::Fast);
        midi::MidiOutHandle out = 0;
        rack->midiOutOpen(out, 0, 1);
        std::vector<std::uint8_t> piece(kSendPiece, 0x2A);
        // Only the first piece starts with F0 and only the last ends with F7; the first byte goes
        // back to 2A after the first send. The rack therefore sees a single message of 2 GiB, not
        // 32768 short ones.
        piece.front() = 0xF0;
        midi::MidiHeader header{piece.data(), static_cast<std::uint32_t>(piece.size())};
        for (std::size_t sent = 1; sent <= kSendPieces; ++sent) {
            if (sent == kSendPieces) piece.back() = 0xF7;
            // The same header goes round for each piece, with no wait for a done message. This
            // works only if the rack has finished with the piece when midiOutLongMsg returns; a
            // refusal at any of the three steps ends the phase.
            if (rack->midiOutPrepareHeader(out, header) != midi::MMSYSERR_NOERROR ||
                rack->midiOutLongMsg(out, header) != midi::MMSYSERR_NOERROR ||
                rack->midiOutUnprepareHeader(out, header) != midi::MMSYSERR_NOERROR) {
                std::fprintf(stderr, "the rack refused piece %zu\n", sent);
                ++failures;
                break;
            }
            piece.front() = 0x2A;
            if (sent % kSendEvery != 0) continue;
            sends.push_back(sample());
            // The product is taken before the shift: 4096 pieces of 65536 bytes, shifted by 20,
            // print as 256, and the last sample prints as 2048.
            print("send MiB", static_cast<int>(sent * kSendPiece >> 20), sends.back());
        }
    }

    // Each phase is judged into its own variable first; calls joined by && would stop at the first
    // phase that isn't flat and leave the later ones unprinted.
    const bool cyclesFlat = flat(cycles, "cycles");
    const bool setupsFlat = flat(setups, "setups");
    const bool sendsFlat = flat(sends, "send");
    if (failures != 0) std::printf("%d cycles failed\n", failures);
    return cyclesFlat && setupsFlat && sendsFlat && failures == 0 ? 0 : 1;
}
