# The interface text tables live as data in Resources/Texts (one file per language) and are
# compiled into KestTexts: the build embeds them in a generated source, nothing is read at run time.
set(KEST_TEXT_FILES
  ${PROJECT_SOURCE_DIR}/Resources/Texts/ko.tsv
  ${PROJECT_SOURCE_DIR}/Resources/Texts/en.tsv
  ${PROJECT_SOURCE_DIR}/Resources/Texts/ja.tsv)

macro(kest_core_extras)
  set(KEST_TEXT_SOURCE ${PROJECT_BINARY_DIR}/generated/KestCore/TextData.cpp)
  add_custom_command(
    OUTPUT ${KEST_TEXT_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KEST_TEXT_SOURCE} "-DINPUTS=${KEST_TEXT_FILES}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake
    DEPENDS ${KEST_TEXT_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake
    COMMENT "Embedding the interface text tables"
    VERBATIM)
  target_sources(KestTexts PRIVATE ${KEST_TEXT_SOURCE})
endmacro()
