[Control]
Font=8.Arial
[Declare]
nTotal := 0
nTotal := 5
1st := 1
END := 2
a, b := 7
s :=
x := 5 // note
cName = 'Riga'
[Begin]
{'Total ' + LTRIM(STR(nTotal)), 20}{cName, 20}{VALTYPE(a) + VALTYPE(b) + VALTYPE(s), 10}
{x}
[End]
