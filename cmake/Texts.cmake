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

  # The phone page's markup, style sheet and script, embedded the same way.
  set(KEST_PHONE_PAGE_FILES
    ${PROJECT_SOURCE_DIR}/Resources/Phone/page.html
    ${PROJECT_SOURCE_DIR}/Resources/Phone/page.css
    ${PROJECT_SOURCE_DIR}/Resources/Phone/page.js)
  set(KEST_PHONE_PAGE_SOURCE ${PROJECT_BINARY_DIR}/generated/KestCore/PhonePageData.cpp)
  add_custom_command(
    OUTPUT ${KEST_PHONE_PAGE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${KEST_PHONE_PAGE_SOURCE} "-DINPUTS=${KEST_PHONE_PAGE_FILES}"
            -DNAMESPACE=KestCore::PhonePageData -DFULL_NAMES=ON -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake
    DEPENDS ${KEST_PHONE_PAGE_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake
    COMMENT "Embedding the phone page"
    VERBATIM)
  target_sources(KestSystemKit PRIVATE ${KEST_PHONE_PAGE_SOURCE})
endmacro()
