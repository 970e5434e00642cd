// The built-in administrator's name and the right letters: what every layer
// that checks a user (the Catalogue, the run driver, the network service, the
// console, the administration commands) compares with. The users module owns
// them; this header holds nothing else, so that layers below it can use them.
#pragma once

namespace zel {

// The administrator: no line of the user file, every right and every Group.
inline constexpr const char* kRootUserName = "root";

// A user has a right when its letter occurs in the rights text; root has all.
inline constexpr char RightEditGroups = 'a';
inline constexpr char RightEditItems = 'b';
inline constexpr char RightEditFormulas = 'c';
inline constexpr char RightFillTemplates = 'd';
inline constexpr char RightLogicLink = 'e';
inline constexpr char RightDefineVariables = 'f';
inline constexpr char RightSettings = 'g';
inline constexpr char RightViewRights = 'h';  // no command tests it
inline constexpr char RightChangeRights = 'i';
inline constexpr char RightFormulaCalculator = 'j';
inline constexpr char RightAutoFill = 'k';
inline constexpr char RightRunItems = 'l';
inline constexpr char RightClientAddresses = 'm';

}  // namespace zel
