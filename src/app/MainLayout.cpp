/*
 * Divides the client area between a grid on the left and two panels on the right, in integer
 * arithmetic alone.
 */
#include "app/MainLayout.h"

namespace app {

MainLayout ComputeMainLayout(const MainLayoutInput& in) {
  MainLayout out;
  const int cw = in.clientWidth;
  const int ch = in.clientHeight;
  out.gridHeight = ch - in.toolBarHeight - in.statusBarHeight;
  // Multiplying first loses less: 1004 gives 401, while 1004 / 5 * 2 gives 400.
  out.gridWidth = cw * 2 / 5;
  out.panel4Height = ch - in.panel1Height - in.toolBarHeight - in.statusBarHeight;
  out.panel4Width = cw * 3 / 5;
  out.panel4Left = cw * 2 / 5 + 1;
  out.panel1Width = cw * 3 / 5;
  out.panel1Left = cw * 2 / 5 + 1;
  out.memoWidth = out.panel4Width - 20;
  return out;
}

}  // namespace app
