# The "Robot" view: its drawing against a running simulated controller, and
# the programs that show it.
add_executable(test_robot_view robot_view_test.cpp)
target_link_libraries(test_robot_view PRIVATE snake_robot_view snake_test_support snake_gui_test_main)
target_compile_definitions(test_robot_view PRIVATE
  SNAKE_ROBOT_VIEW_PROGRAM="$<TARGET_FILE:snake-robot-view>"
  SNAKE_SIM_PROGRAM="$<TARGET_FILE:snake-sim>")
add_dependencies(test_robot_view snake-robot-view snake-sim)
gtest_discover_tests(test_robot_view DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
