// The library's records as the services manager uses them: last viewed positions, the recent-files
// store, the folder of extracted attachments and the promotion events of the analytics front end.
#pragma once

// Gives the services manager the library's records; called once at start (again is harmless).
void installServicesLibraryRecords();

// Gives the conversion workflows their screens (the export options sheet, the network-error page)
// and the image-to-PDF capture folder; part of installServicesLibraryRecords.
void installConversionScreens();
