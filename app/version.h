#pragma once

// The program's version, printed by "--v" and shown in the main window's title.
inline constexpr char VelorixVersion[] = "2.0.1.2";
