# doc/changelog, in Debian's format, written in RPM's into rpm-changelog: each entry's
# signature line first, its items as "- " items.
file(STRINGS doc/changelog changelog_lines)
set(rpm_changelog "")
set(items "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
    set(entry_version ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  \\* (.*)")
    string(APPEND items "- ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    (.*)")
    string(APPEND items "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "${signature_form}")
    string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
           "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n"
           "${items}\n")
    set(items "")
  endif()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${rpm_changelog}")
