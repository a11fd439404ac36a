#pragma once
// The status bar: the received count or the last outcome in its first part, the port news in
// its second, menu help across both while a menu is open.

#include "core/Messages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelk {

struct App;

inline constexpr int kStatusBarId = 2;
inline constexpr int kStatusFirstPartEnd = 262;
// The id of the progress bar of a dump of known size that is arriving; a transmission's is 0.
inline constexpr int kReceiveProgressBarId = 1;
// What the first part's count begins with.
inline constexpr std::string_view kReceivedPrefix = "Bytes Received ";

WindowHandle createStatusBar(App& app, WindowHandle mainWindow);
// Writes count into statusText after "Bytes Received ", and shows it when show is set. Bytes
// arriving are newer than the last outcome, which goes; a count of 0 leaves it shown.
void writeReceivedCount(App& app, std::int32_t count, bool show);
// Writes bytesReceived into statusText after "Bytes Received " and shows it.
void showReceivedCount(App& app);
// Puts "Bytes Received 0" into statusText without showing it.
void resetStatusText(App& app);
LResult showMenuHelp(App& app, WParam wParam, LParam lParam);

// Removes the progress bar of a dump arriving, if there is one.
void removeReceiveProgress(App& app);
// The first part says text until the next outcome, or until bytes arrive.
void showOutcome(App& app, std::string text);
// The outcome goes; the first part shows the count again.
void clearOutcome(App& app);
// What the first part shows now.
std::string firstPartText(const App& app);

// A whole number with its thousands set apart by spaces: 45807 is "45 807".
std::string groupedNumber(std::int64_t value);
// The name of the file at path, without its folder.
std::string_view fileNameOf(std::string_view path);
// "Saved 45 807 bytes to NAME.syx"
std::string savedText(std::int32_t bytes, std::string_view path);
// "Sent 8 560 bytes of NAME.syx"
std::string sentText(std::int32_t bytes, std::string_view path);
// "Stopped after 2 652 of 8 560 bytes", and ", then 0xF7" when one closed the message cut short.
std::string stoppedText(std::int32_t sent, std::int32_t size, bool messageClosed);
// "No answer from the instrument in 10 s"
std::string noAnswerText(std::uint32_t seconds);

}  // namespace pelk
