// The icon flags of a message box, one value each, shared by the layers that
// name a box's kind (the export reports through a sink, the window shows the
// box, the command line tells a result from an error by it).
#pragma once

namespace base {

inline constexpr unsigned kIconError = 0x10;        // stop icon
inline constexpr unsigned kIconQuestion = 0x20;     // question icon
inline constexpr unsigned kIconWarning = 0x30;      // exclamation icon
inline constexpr unsigned kIconInformation = 0x40;  // information icon

}  // namespace base
