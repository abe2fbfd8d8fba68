# Writes vornimg's manual page from its own help texts, so that the two never disagree.
#   cmake -DVORNIMG=path/to/vornimg -DOUT=vornimg.1 -DVERSION=1.0.0 -P make_manual.cmake
foreach(part tool info convert)
  if(part STREQUAL "tool")
    execute_process(COMMAND ${VORNIMG} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${VORNIMG} help ${part} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VORNIMG} gave no help for ${part}")
  endif()
  # roff: a backslash is \e, a line starting with a dot or a quote is protected by \&.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(help_${part} "${text}")
endforeach()

file(WRITE ${OUT} ".TH VORNIMG 1 \"\" \"vornimg ${VERSION}\" \"User Commands\"
.SH NAME
vornimg \\- inspect and convert GIF and LZW TIFF images through the vornlzw extension
.SH SYNOPSIS
.B vornimg
[\\fB\\-\\-ext\\fR \\fIPATH\\fR] [\\fB\\-\\-verbose\\fR] \\fICOMMAND\\fR ...
.br
.B vornimg info
\\fIFILE\\fR [\\fB\\-\\-json\\fR] [\\fB\\-\\-page\\fR \\fIN\\fR]
.br
.B vornimg convert
\\fIIN\\fR \\fIOUT\\fR [\\fIoptions\\fR]
.SH DESCRIPTION
.nf
${help_tool}
.fi
.SH INFO
.nf
${help_info}
.fi
.SH CONVERT
.nf
${help_convert}
.fi
.SH EXIT STATUS
0 on success, 1 when a file cannot be read, converted or written (one sentence on standard
error names the file and the problem), 2 for a usage error.
.SH EXAMPLES
.nf
vornimg info anim.gif
vornimg convert anim.gif 'frame\\-%03d.png' \\-\\-all \\-\\-coalesce
curl \\-s https://example.org/a.gif | vornimg convert \\- \\- \\-\\-to png > a.png
vornimg convert scan.tif scan.png \\-\\-max\\-pixels 400000000
.fi
")
