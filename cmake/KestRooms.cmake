# The application's rooms under Sources/Kestrand, lowest first: a room includes only rooms before
# it, and reaches a later one through a closure or an interface it declares. "Tools/*" stands for
# each tool's own folder; tools are siblings and never include one another, and the files at the
# root of Tools (the table of every tool's view) come after them. Start and Kernel are
# Qt-free (the command-line library); every later room is a Qt library linking the one before it.
# Read by the build and by the layers test (Tests/LayersTest.cmake). A new room joins this list
# when it lands.
set(KEST_APP_ROOMS
  Start Kernel Platform ViewKit
  Menu/Drawing Menu/Glass Menu/Surface Menu/Panel
  Feedback
  Tools/Framework Tools/Dialogs "Tools/*" Tools
  Integration Surfaces Menu/Gallery Studio Settings Menu/Editor Phone
  Shell)
set(KEST_APP_QT_FREE_ROOMS Start Kernel)
