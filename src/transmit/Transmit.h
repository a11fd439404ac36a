#pragma once
// The transmission's state, the request dialogs a remap shows, and what the transmit functions
// work with.

#include "core/Messages.h"
#include "dialogs/SelectionDialogs.h"
#include "files/FileDialogs.h"
#include "files/SaveName.h"
#include "instruments/Instrument.h"
#include "midi/Ports.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pelk {

struct LoadedFile {
    std::unique_ptr<std::uint8_t[]> block;
    std::uint8_t* data = nullptr;  // set exactly while a file is held
    std::int32_t size = 0;
};

// How the last stopped transmission ended.
struct StopReport {
    bool stopped = false;        // a transmission was stopped since the program started
    std::int32_t bytesSent = 0;  // bytes of the file handed to the port before it stopped
    std::int32_t fileSize = 0;
    bool messageClosed = false;  // it stopped inside a message, and a single 0xF7 went out after it
};

struct TransmitState {
    LoadedFile loadedFile;
    std::int32_t bytesSent = 0;
    std::int32_t remapOnSend = 0;
    WindowHandle progressBar = 0;
    files::FileDialogBuffers openDialog;
    bool pausing = false;             // the pause timer runs; the next chunk waits for it
    bool pauseOver = false;           // the pause ended while a request was on its way
    bool stopRequested = false;       // Stop came while a chunk was on its way
    bool closingByteInFlight = false;  // the 0xF7 that ends a message cut short is on its way
    bool closeAfterStop = false;      // the main window closes once the stop is over
    std::array<std::uint8_t, 1> closingByte{0xF7};
    StopReport lastStop;
    std::string path;                 // the file being sent, as it was given
    bool damaged = false;             // the MIDI system fell behind while this file was sent
};

// What a transmission tells the floor above it; the program implements it.
class TransmitHost {
public:
    virtual ~TransmitHost() = default;
    // A file starts going out.
    virtual void transmissionStarted() = 0;
    // The whole file has gone; damaged when the MIDI system fell behind on the way.
    virtual void transmissionSent(std::int32_t bytes, std::string_view path, bool damaged) = 0;
    // A stop is over, as report says.
    virtual void transmissionStopped(const StopReport& report) = 0;
};

// The requests' working templates and dialogs, which a remap retargets a dump through; kept by a
// higher floor, which implements this.
class RequestDialogs {
public:
    virtual ~RequestDialogs() = default;
    // The working template of an instrument's request: the bytes its dialog reads and writes.
    virtual std::span<std::uint8_t> workingTemplate(const instruments::Instrument& instrument,
                                                    const instruments::Request& request) = 0;
    // Runs the request's dialog over the selection and its working template, titled title; 1 after
    // OK, 0 otherwise.
    virtual std::intptr_t runRequestDialog(const instruments::Instrument& instrument,
                                           const instruments::Request& request, WindowHandle owner,
                                           std::string_view title) = 0;
};

// The transmission's state with the ports it sends through, the values a remap edits, and the
// settings it reads.
struct Transmit {
    Ports ports;
    TransmitState& state;
    Selection& selection;
    RequestDialogs& requestDialogs;
    std::span<const instruments::Instrument> instruments;  // what the remap recognises
    TransmitHost& host;
    files::FolderPath& folder;         // where the open dialog starts
    const files::DialogPlaces& places;
    const std::int16_t& speedIndex;    // the chunk size's index in SpeedTable
    const std::uint32_t& messagePause;  // milliseconds to wait after each 0xF7; 0 for none
    WindowHandle statusBar;            // the progress bar's parent
    WindowHandle mainWindow;           // owns the menu and the pause timer
};

}  // namespace pelk
