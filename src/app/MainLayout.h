// The main window's layout rule, as arithmetic.
//
// CW, CH: the window's client width and height (below the menu bar); TB,
// SB: the toolbar's and the status bar's heights; P1: Panel1's height. Every
// division drops its remainder:
//   grid     width CW*2/5, height CH-TB-SB
//   Panel4   width CW*3/5, height CH-P1-TB-SB, left CW*2/5+1
//   Panel1   width CW*3/5, left CW*2/5+1
//   MemoHex  width Panel4's width - 20
// The tops of Panel1 and Panel4 stay where the design puts them. The values
// can come out negative for a tiny window; whoever applies them clamps
// sizes at 0. Pure.
#pragma once

namespace app {

struct MainLayoutInput {
  int clientWidth = 0;
  int clientHeight = 0;
  int toolBarHeight = 0;
  int statusBarHeight = 0;
  int panel1Height = 0;
};

struct MainLayout {
  int gridWidth = 0;
  int gridHeight = 0;
  int panel4Width = 0;
  int panel4Height = 0;
  int panel4Left = 0;
  int panel1Width = 0;
  int panel1Left = 0;
  int memoWidth = 0;
  bool operator==(const MainLayout&) const = default;
};

MainLayout ComputeMainLayout(const MainLayoutInput& in);

}  // namespace app
