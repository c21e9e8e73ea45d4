#pragma once
// Command ids of the main window: menu items, toolbar buttons, shortcuts and the file list's
// context menu all send these. The numbers are the program's own resource ids; keep them.
namespace velmora {

enum CommandId : int {
    kCmdMode = 500,
    kCmdFolder = 501,
    kCmdExit = 502,
    kCmdModeExplorer = 510,
    kCmdModeLogcheck = 511,
    kCmdFontSmall = 520,
    kCmdFontNormal = 521,
    kCmdFontLarge = 522,
    kCmdDrivelist = 523,
    kCmdViewLog = 524,
    kCmdHelp = 525,
    kCmdUpdate = 526,
    kCmdAbout = 527,
    kCmdLogHide = 528,
    kCmdLogClear = 529,
    kCmdConvert = 600,
    kCmdConvertAll = 601,
    kCmdCalculateCrc = 605,
    kCmdCheckLogCrcs = 606,
    kCmdSelectLogs = 607,
};

// Font sizes of the text panes, in points: Small, Normal, Large.
inline constexpr int kFontPoints[3] = {9, 12, 15};

}  // namespace velmora
