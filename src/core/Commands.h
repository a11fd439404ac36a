#pragma once
// The numbers of the program's own menu commands (WM_COMMAND's wParam). The Dump Request
// commands of the built-in instruments are numbered by their descriptions.

namespace pelk {

inline constexpr unsigned kCommandTransmit = 40006;
inline constexpr unsigned kCommandSaveReceiveBuffer = 40008;
inline constexpr unsigned kCommandStopTransmission = 40200;
inline constexpr unsigned kCommandQuit = 40201;
inline constexpr unsigned kCommandRemapOn = 40009;
inline constexpr unsigned kCommandRemapOff = 40010;
inline constexpr unsigned kCommandMidiSetup = 40024;
inline constexpr unsigned kCommandMidiReset = 40025;
inline constexpr unsigned kCommandAbout = 40026;
inline constexpr unsigned kCommandClearReceiveBuffer = 40050;
inline constexpr unsigned kCommandSaveAtEndOfDump = 40051;
inline constexpr unsigned kCommandSaveOnMenuCommand = 40052;
inline constexpr unsigned kCommandViewSysExFile = 40101;
inline constexpr unsigned kCommandViewReceiveBuffer = 40102;
// The recent files at the foot of the Transmit File menu: the first, the most recent, and on.
inline constexpr unsigned kCommandRecentFile = 40110;
inline constexpr unsigned kRecentFileCount = 8;
inline constexpr unsigned kCommandReloadInstruments = 40120;
// The requests of the instruments whose descriptions carry no command numbers (the user's), in
// menu order.
inline constexpr unsigned kFirstDescribedRequest = 42000;
inline constexpr unsigned kLastDescribedRequest = 49999;

}  // namespace pelk
