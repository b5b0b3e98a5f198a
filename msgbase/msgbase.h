// msgbase.h - the message base: containers and text files (and, as they
// arrive, the message record, header index, index files, status, search and
// phonetic matching).
//
// Files:
//   containers.h/.cpp  ChunkPool, PooledList, KeyedTree, sortList
//   dirlist.cpp        listDirectory
//   textfile.h/.cpp    line readers, trimRight, fileLength, LineFile
//   expression.cpp     prepareExpression (search texts)
//
// Uses platform/.
#pragma once

#include "msgbase/containers.h"
#include "msgbase/textfile.h"

// Upper-cases every term of a search expression in place, except a term
// directly after "^" (matched case-sensitively); operators reset the marker.
void prepareExpression(char* text);
