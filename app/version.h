// The program's version as the splash window and the about box show it.
#pragma once

inline constexpr const char* SkellidornVersionText = "Version 0.7b5";
