# Sets the first document of a game configuration: cmake -DINIT=<init.xml>
# -DDOCUMENT=<name> -P first_document.cmake replaces the text of its
# <exefile> element.
file(READ ${INIT} text)
string(REGEX REPLACE "<exefile>[^<]*</exefile>" "<exefile>${DOCUMENT}</exefile>" text "${text}")
file(WRITE ${INIT} "${text}")
