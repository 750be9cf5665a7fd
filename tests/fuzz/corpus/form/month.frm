[Control]
FormName=Month totals;Menesa kopsummas
Font=8.Arial
PrintEmptyDigit=Yes
[Declare]
nWeek := 0
[Begin]
// the example opens its own tables when its host has not
IIF(Select('TOTALS') == 0, DbUseArea(.T., , 'TOTALS', , .T.), NIL)
BITMAP 'logo.bmp;20,R'
{'Totals of November 2026', , 'Bold'}
DO WHILE nWeek < 4
nWeek := nWeek + 1
IF nWeek % 2 == 0
{'even week ' + LTRIM(STR(nWeek)), 50}{0, 10}
ENDIF
ENDDO
__MVPUBLIC('aWeeks')
INSERT aWeeks TOTALS
{'Week', 'WEEK'}
END
{'Weekly sales and returns', 100, 'Bold', 'B'}
INSERT TABLE TOTALS
{'Week', 'TOTALS->WEEK', 20}
{'Amounts', 2}
{'Sales', 'TOTALS->SALES', 40, , .T., 'R'}
{'Returns', 'TOTALS->RETURNS', 40, , .T., 'R'}
END
{'End of the month', 100, 'Italic'}
[End]
