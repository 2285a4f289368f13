// AdPlug's players may look a song up in the library's database, which the
// library defines beside its list of every player. The page links the one
// player it plays and no list, so the database it never sets is defined here.
#include <adplug/adplug.h>

CAdPlugDatabase* CAdPlug::database = nullptr;
