// Gives each precompiled-header target a file to build; the header is the work.
