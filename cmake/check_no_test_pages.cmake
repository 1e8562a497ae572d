# CTest check: the shipped front end (the generated assets of `talvoru`) has no
# test pages. Run with -DASSETS=<generated .cpp>.
file(READ ${ASSETS} generated)
string(FIND "${generated}" "\"/gallery.html\"sv" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${ASSETS} embeds the component page of test builds")
endif()
string(FIND "${generated}" "\"/index.html\"sv" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ASSETS} has no index.html")
endif()
