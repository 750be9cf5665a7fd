[Control]
FormName=Invoices;Rekini
Font=8.Arial
TopBorder=5
[Declare]
nInv := 0
nBig := 0
[Begin]
// the example opens its own tables when its host has not
IIF(Select('INVOICES') == 0, DbUseArea(.T., , 'INVOICES', , .T.), NIL)
IIF(Select('LINES') == 0, DbUseArea(.T., , 'LINES', , .T.), NIL)
{'Invoices of November 2026', , 'Bold', , 'C'}
SECTION BEGIN Invoices
INSERT DATA INVOICES
nInv := nInv + 1
{INVOICES->NO, 20, 'Bold', 'T'}{INVOICES->DATE, 20, , 'T'}{DBFIELDEDIT('INVOICES->AMOUNT', '99999.99'), 20, , 'T', 'R'}
INSERT DATA LINES FOR { {|| LINES->(dbGoTop())}, {|| !LINES->(Eof())}, {|| LINES->INVNO == INVOICES->NO}, NIL }
{'  ' + TRIM(LINES->ITEM), 40}{LINES->QTY, 10, , , 'R'}{LINES->PRICE, 10, , , 'R'}
END
IF INVOICES->AMOUNT > 100
{'  large invoice', , 'Italic'}
nBig := nBig + 1
ELSE
{'  regular invoice', , 'Italic'}
ENDIF
END
SECTION END Invoices
{FrmGoBottom()}
{REFRESH('INVOICES->(LastRec())'), 20}{'invoices, large:', 30}{nBig, 10}
NONPRINTABLE
{'shown on the screen only'}
PRINTABLE
{FrmPageBreak()}
{'Page 2', 20, , , , '10,5'}
[End]
