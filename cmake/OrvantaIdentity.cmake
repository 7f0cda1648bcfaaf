# The maker's names in the version details and the about box: one set of cache values for
# the Qt build and the Windows build alike. Release builds set the maker's own.
set(ORVANTA_COMPANY "Velmora" CACHE STRING "Maker named in the version details")
set(ORVANTA_LEGAL_NOTICE "Copyright (C) 2026 Velmora. Alle Rechte vorbehalten." CACHE STRING "Legal notice of the about box")
set(ORVANTA_TRADEMARK "Orvanta ist eine Marke von Velmora." CACHE STRING "Trademark note of the version details")
set(ORVANTA_CONTACT "info@velmora.de" CACHE STRING "Contact e-mail address of the about box")
set(ORVANTA_HELP_URL "https://www.velmora.de/orvanta/hilfe/" CACHE STRING "Online help page (https)")
# Where both windows look for updates, and the public half of the key that signs the
# control file. Release builds set the maker's own.
set(ORVANTA_UPDATE_HOST "https://www.velmora.de" CACHE STRING "Web host of the update control file (https)")
set(ORVANTA_UPDATE_PUBLIC_KEY "6+bEzCOxK3PPIdn4j10T0UraUC+CcGC1WnSRTRe2ok8=" CACHE STRING
    "Ed25519 public key (32 bytes, base64) that signs the update control file")
