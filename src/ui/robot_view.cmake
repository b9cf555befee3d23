# The live "Robot" view of the simulated controller: a library for the
# console, and snake-robot-view, the simulator with its view as a program.
add_library(snake_robot_view STATIC robot_view.cpp robot_view.h)
target_include_directories(snake_robot_view PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(snake_robot_view PUBLIC snake_sim Qt6::Widgets)

add_executable(snake-robot-view robot_view_main.cpp)
target_link_libraries(snake-robot-view PRIVATE snake_robot_view)

# snake-sim stays free of Qt: "snake-sim --view" hands over to this program.
# src/sim is configured before this folder, so the path is given from here.
if(TARGET snake-sim)
  target_compile_definitions(snake-sim PRIVATE SNAKE_ROBOT_VIEW_PROGRAM="$<TARGET_FILE:snake-robot-view>")
  add_dependencies(snake-sim snake-robot-view)
endif()
