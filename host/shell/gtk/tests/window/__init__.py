"""The GTK window test cases, one module per subject, and their session."""
