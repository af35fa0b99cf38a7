# The program's own pictures, drawn by a committed generator at build time (nothing is downloaded).
# Included from toolkit/CMakeLists.txt, so the generated files belong to the toolkit's folder.
add_executable (orvo_picture_generator ${CMAKE_CURRENT_LIST_DIR}/generator/PictureGenerator.cpp)
target_link_libraries (orvo_picture_generator PRIVATE orvo_juce_gui juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
orvo_warnings (orvo_picture_generator)

set (ORVO_PICTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/pictures)
set (ORVO_PICTURES)
set (ORVO_PICTURE_NAMES
    login_backdrop_blur.png
    google-g.png
    talmo-expert-poster@2x.jpg
    talmo-shot-first-open@2x.png
    talmo-shot-chat@2x.png
    talmo-shot-numbers@2x.png
    scene_braxo.jpg
    scene_glima.jpg
    scene_toven.jpg
    scene_skarde.jpg
    scene_ostrel.jpg)

foreach (name IN LISTS ORVO_PICTURE_NAMES)
    list (APPEND ORVO_PICTURES ${ORVO_PICTURE_DIR}/${name})
endforeach()

add_custom_command (OUTPUT ${ORVO_PICTURES}
    COMMAND orvo_picture_generator ${ORVO_PICTURE_DIR}
    DEPENDS orvo_picture_generator
    COMMENT "Drawing the embedded pictures"
    VERBATIM)
