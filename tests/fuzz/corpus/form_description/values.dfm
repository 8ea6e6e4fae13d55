object Form1: TForm1
  Caption = 'it''s'#13#10'two'
  Tag = -2147483648
  Font.Style = [fsBold]
  object Memo1: TMemo
    Lines.Strings = (
      'a'
      #9'b')
  end
end
