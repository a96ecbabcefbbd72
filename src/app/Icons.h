// The program's pictures: the program icon (window icon and About box
// picture) and the twelve pictures of the toolbar's image list, ImageList1.
//
// They come from the desktop's icon theme when the theme has them (for the
// image list: all twelve, so the toolbar never mixes two styles), and
// otherwise from our own drawings compiled into the program (icons/, made
// by tools/draw-icons/DrawIcons.cpp), so every picture is always there.
// GUI thread only; needs a QGuiApplication.
#pragma once

#include <QIcon>

#include <array>

namespace app {

inline constexpr int kImageListCount = 12;

QIcon ProgramIcon();

// ImageList1 by index: 0 first, 1 prior, 2 next, 3 last record, 4 refresh,
// 5 spreadsheet, 6 exit, 7 search, 8 replace, 9 save, 10 open, 11 database.
std::array<QIcon, kImageListCount> ImageList();

}  // namespace app
