# Writes the package's copyright file (cmake -DOUTPUT=... -DNOTICE=...
# -DFONTS=<fonts folder> -P this file): the program's own notice, then the
# copyright file of each font the package ships, under the font's name.
file(READ ${NOTICE} text)
foreach(font Fixedsys Terminal)
  file(READ ${FONTS}/${font}.copyright font_text)
  string(APPEND text "\n/usr/share/cubeward/fonts/${font}.ttf comes from a Debian font package;\n"
                     "its copyright file (also /usr/share/cubeward/fonts/${font}.copyright) follows.\n\n"
                     "${font_text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
