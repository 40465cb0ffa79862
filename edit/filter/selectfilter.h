// The selection's filter: the select definition of the event filters, edited on their page in
// the preset sheet.
#pragma once

// Installs it as the selection's filter; once, at program start.
void InstallSelectFilter();
