// The registration table of the module types.
#pragma once

// Registers every module type's maker with the contraption factory, in the order of the table, which
// is the order of the "New" submenu's items within each category. Start-up calls it once, before the
// main window builds the submenu; a second call registers nothing twice.
void RegisterModuleMakers();
