"""Writers of the editor's data files (see README.md)."""
