#ifndef MISC_H_INCLUDED
#define MISC_H_INCLUDED

#include <ostream>

namespace Velloran {

// Marker written to a stream to take or release the process-wide console
// lock. Every line that may coincide with search output is written as
//   sync_cout << ... << sync_endl;
// so that whole lines from different threads never interleave.
enum SyncCout { LOCK_CONSOLE, UNLOCK_CONSOLE };
std::ostream& operator<<(std::ostream&, SyncCout);

#define sync_cout std::cout << Velloran::LOCK_CONSOLE
#define sync_endl std::endl << Velloran::UNLOCK_CONSOLE

} // namespace Velloran

#endif // #ifndef MISC_H_INCLUDED
