# The maker's names in the version details and the about box: one set of cache values for
# the Qt build and the Windows build alike. Release builds set the maker's own.
set(ORVANTA_COMPANY "Velmora" CACHE STRING "Maker named in the version details")
set(ORVANTA_LEGAL_NOTICE "Copyright (C) 2026 Velmora. Alle Rechte vorbehalten." CACHE STRING "Legal notice of the about box")
set(ORVANTA_TRADEMARK "Orvanta ist eine Marke von Velmora." CACHE STRING "Trademark note of the version details")
set(ORVANTA_CONTACT "info@velmora.de" CACHE STRING "Contact e-mail address of the about box")
set(ORVANTA_HELP_URL "https://www.velmora.de/orvanta/hilfe/" CACHE STRING "Online help page (https)")
