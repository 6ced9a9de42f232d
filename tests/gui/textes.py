"""Texts the user must read, written out here rather than taken from the program, so that a
changed text fails the tests."""

# The notifications at the end of a download: (title, body).
TERMINE = ("Téléchargement terminé", "Le fichier est dans votre dossier Téléchargements.")
INTERROMPU = ("Téléchargement interrompu", "Le fichier n'a pas pu être enregistré.")
